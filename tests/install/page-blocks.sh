# The code blocks of the documentation's pages, as the install checks take them. Sourced.

# The code blocks under a heading of a page (up to the next heading outside a block), in order,
# into files of the given names in dir; fails naming the first one missing.
#   page_section_blocks <page> <heading line> <dir> <name>...
page_section_blocks() {
  local page=$1 heading=$2 dir=$3
  shift 3
  mkdir -p "$dir"
  awk -v dir="$dir" -v heading="$heading" -v names="$*" '
    BEGIN { count = split(names, name, " ") }
    !on && $0 == heading { on = 1; next }
    on && !inside && /^#/ { exit }
    on && /^```/ {
      if (inside) { inside = 0; next }
      inside = 1; ++n
      file = n <= count ? dir "/" name[n] : "/dev/null"
      next
    }
    inside { print > file }
  ' "$page"
  local f
  for f in "$@"; do
    [ -s "$dir/$f" ] || { echo "FAIL: $page: no code block for $f under '$heading'"; return 1; }
  done
}

# The whole programs of a page into dir: NAME.cpp for each ```cpp block whose first line is
# "// NAME.cpp: what it is", NAME.transcript for each ```text block whose first line is
# "$ ./NAME ARGS". Fails, naming them, on blocks that break those rules: a ```cpp block holding
# "int main(" without that first line, two programs or transcripts of one name, a transcript of no
# program, a block that never ends.
#   page_programs <page> <dir>
page_programs() {
  local page=$1 dir=$2
  mkdir -p "$dir"
  rm -f "$dir/problems"
  awk -v dir="$dir" '
    function problem(text) { print FILENAME ":" start ": " text >> (dir "/problems") }
    !inside && /^```/ {
      inside = 1; start = FNR; info = substr($0, 4); lines = 0; body = ""; first = ""
      next
    }
    inside && /^```$/ {
      inside = 0
      if (info == "cpp") {
        if (match(first, /^\/\/ [a-z0-9-]+\.cpp: /)) {
          name = substr(first, 4); sub(/\.cpp: .*/, "", name)
          if (name in programs) problem("a second program named " name)
          programs[name] = 1
          printf "%s", body > (dir "/" name ".cpp")
        } else if (body ~ /int main\(/) problem("a program without its first line \"// NAME.cpp: ...\"")
      } else if (info == "text" && match(first, /^\$ \.\/[a-z0-9-]+( |$)/)) {
        name = substr(first, 5); sub(/ .*/, "", name)
        if (name in transcripts) problem("a second transcript of " name)
        transcripts[name] = 1
        printf "%s", body > (dir "/" name ".transcript")
      }
      next
    }
    inside { if (lines++ == 0) first = $0; body = body $0 "\n" }
    END {
      if (inside) problem("a block that never ends")
      for (name in transcripts) if (!(name in programs)) problem("a transcript of no program: " name)
    }
  ' "$page"
  if [ -s "$dir/problems" ]; then cat "$dir/problems"; return 1; fi
}
