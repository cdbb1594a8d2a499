// The HTML report comparing microbenchmarks, filled from the page template built into the library.
#include "core/TimerPrivate.h"

#include <Orvalith/Log.h>
#include <Orvalith/Tool.h>

#include <cstdio>
#include <ctime>

#include "core/Internal.h"

namespace Orvalith::Resources {
extern const unsigned char ov8_timer_microbench_template_html[];
extern const std::size_t ov8_timer_microbench_template_html_size;
}  // namespace Orvalith::Resources

namespace Orvalith {

namespace {

const char* metricName(Timer::eBenchMetric metric) { return metric == Timer::BM_THROUGHPUT ? "throughput" : "latency"; }

// Application texts (title, names, unit, CPU name) go into markup: none of them may open a tag.
String htmlEscaped(const String& text) {
    String out;
    out.reserve(text.size());
    // Each source character is looked at once, so the ampersand of an inserted entity is not
    // escaped again.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // Single quotes are covered too, which keeps the text usable inside attributes of
            // either quote style.
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// A double-quoted script string literal that also cannot end the script element it sits in.
String jsQuoted(const String& text) {
    String out = "\"";
    char escape[8];
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because a UTF-8 byte of 0x80 or more could otherwise be negative and pass for
        // a control character below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
            // Six characters and the terminator fit the buffer of 8. The script engine reads the
            // escape back as the same character, so the label shown is unchanged.
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // U+2028 and U+2029 end a line inside older script engines' string literals.
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // Together with the loop's own step this passes all three bytes of the UTF-8 sequence.
            i += 2;
        } else {
            // Other UTF-8 bytes go through unchanged, so the page must be read as UTF-8.
            out += static_cast<char>(c);
        }
    }
    out += "\"";
    return out;
}

// Reduces a title to a file name part: ASCII letters and digits stay, spaces become underscores,
// the rest is dropped. "Sort v1.2" gives "Sort_v12". Path separators and dots cannot get through,
// and a title with nothing left becomes "Report".
String fileTitle(const String& title) {
    String out;
    for (char c : title) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += c;
        else if (c == ' ')
            out += '_';
    }
    return out.empty() ? String("Report") : out;
}

// One key and its replacement. The used flag is set while filling, so a table with single-use
// entries serves for one fill only.
struct Placeholder {
    const char* key;
    String value;
    bool everyOccurrence;
    bool used = false;
};

// One pass over the template: text inserted for one placeholder is never searched for another,
// so a title or name that looks like a placeholder stays as it is.
String fillPlaceholders(const String& page, Placeholder* table, size_t count) {
    String out;
    out.reserve(page.size() * 2);
    size_t from = 0;
    for (;;) {
        const size_t open = page.find("{{", from);
        if (open == String::npos) break;
        const size_t close = page.find("}}", open + 2);
        // An opening without a close ends the search, and the append after the loop copies the
        // rest as it is.
        if (close == String::npos) break;
        out.append(page, from, open - from);
        const String key = page.substr(open + 2, close - open - 2);
        Placeholder* match = nullptr;
        for (size_t i = 0; i < count; ++i)
            if (key == table[i].key && (table[i].everyOccurrence || !table[i].used)) match = &table[i];
        if (match) {
            out += match->value;
            match->used = true;
            from = close + 2;
        } else {
            // Only the two braces are copied for an unknown key, and the search resumes right
            // behind them. A real placeholder nested in unrelated braces, as in "{{x {{TITLE}}",
            // is therefore still found.
            out += "{{";
            from = open + 2;
        }
    }
    out.append(page, from, String::npos);
    return out;
}

// Which row is best and which worst in one column; best is taken first.
void markColumn(const Vector<double>& values, bool higherIsBetter, size_t& best, size_t& worst) {
    // Strict comparisons keep the earlier row on a tie, and equal values leave both indexes at 0.
    // With lower being better, 5, 3, 9 give best 1 and worst 2.
    best = worst = 0;
    for (size_t i = 1; i < values.size(); ++i) {
        const bool better = higherIsBetter ? values[i] > values[best] : values[i] < values[best];
        const bool worse = higherIsBetter ? values[i] < values[worst] : values[i] > values[worst];
        if (better) best = i;
        if (worse) worst = i;
    }
}

// The opening tag comes from the caller and the text goes in unchanged, so application text must
// be escaped beforehand.
String cell(const char* open, const String& text) {
    String out = open;
    out += text;
    out += "</td>";
    return out;
}

}  // namespace

// Adds a style for the worst cells when the template has none, right behind the closing brace of
// the best rule. A page without a best rule stays unchanged.
void Timer::PIMPL::ensureWorstRule(String& page) {
    if (page.find(".worst") != String::npos) return;
    const size_t best = page.find(".best {");
    if (best == String::npos) return;
    const size_t end = page.find('}', best);
    if (end == String::npos) return;
    page.insert(end + 1, "\n\n.worst {\n    color: #dc2626;\n    font-weight: 600;\n}");
}

bool Timer::benchInfoEx(int id, const String& title) {
    Vector<int> ids;
    ids.push_back(id);
    return benchInfoEx(ids, title);
}

// Writes one page that compares the benches in the order given, with the first one found as the
// baseline. The file goes to the current directory. Returns false when no id is usable or the file
// can't be written completely.
bool Timer::benchInfoEx(const Vector<int>& ids, const String& title) {
    Log* log = defaultLog();
    if (ids.empty()) {
        if (log) log->msg(LL_ERROR, "[Timer] Error: No benchmarks provided for HTML report.\n");
        return false;
    }
    if (log) log->msg(LL_INFO, "[Timer] Creating microbenchmark HTML report '%s'...\n", title.c_str());

    Vector<PIMPL::Bench*> rows;
    for (int id : ids) {
        PIMPL::Bench* bench = pImpl->getBench(id);
        if (!bench) {
            if (log)
                log->msg(LL_WARNING, "[Timer] Warning: Benchmark ID %#x not found, skipping.\n",
                         static_cast<unsigned>(id));
            // Unknown ids only shorten the table; if the first one is unknown, the next known
            // bench becomes the baseline.
            continue;
        }
        // Existing statistics are reused, so runs added after them count only once benchStats()
        // has been called.
        if (bench->stats.count == 0) bench->calculateStats();
        rows.push_back(bench);
    }
    if (rows.empty()) {
        if (log) log->msg(LL_ERROR, "[Timer] Error: No valid benchmarks found for HTML report.\n");
        return false;
    }

    const PIMPL::Bench& baseline = *rows.front();
    // The baseline's metric sets the direction and number format for all rows. Rows with another
    // unit or metric are still listed, with their numbers not converted.
    const eBenchMetric metric = baseline.metric;
    const bool higherIsBetter = metric == BM_THROUGHPUT;
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i]->unit != baseline.unit || rows[i]->metric != baseline.metric)
            if (log)
                log->msg(LL_WARNING,
                         "[Timer] Warning: Benchmark '%s' has different unit/metric (%s, %s) than baseline (%s, %s). "
                         "Using baseline settings.\n",
                         rows[i]->name.c_str(), rows[i]->unit.c_str(), metricName(rows[i]->metric),
                         baseline.unit.c_str(), metricName(baseline.metric));
    }
    // The floor keeps the percentages below from dividing by zero when the baseline's mean is 0.
    const double base = baseline.stats.mean > 0.000001 ? baseline.stats.mean : 0.000001;

    // One reading of the clock feeds both stamps, so the page and its file name agree.
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char pageStamp[32];
    char fileStamp[32];
    strftime(pageStamp, sizeof pageStamp, "%Y-%m-%d %H:%M:%S", &local);
    strftime(fileStamp, sizeof fileStamp, "%Y%m%d_%H%M%S", &local);
    String fileName = "Microbench_";
    fileName += fileTitle(title);
    fileName += "_";
    fileName += fileStamp;
    fileName += ".html";

    // Columns in table order: Fastest, Slowest, Average, Median, StdDev.
    Vector<double> columns[5];
    // The index of a value within a column is its row number, which the marking and the cells
    // below depend on.
    for (const PIMPL::Bench* bench : rows) {
        columns[0].push_back(bench->stats.min);
        columns[1].push_back(bench->stats.max);
        columns[2].push_back(bench->stats.mean);
        columns[3].push_back(bench->stats.median);
        columns[4].push_back(bench->stats.stddev);
    }
    size_t best[5], worst[5];
    for (int c = 0; c < 5; ++c) markColumn(columns[c], higherIsBetter, best[c], worst[c]);

    Vector<double> changes(rows.size(), 0.0);
    // The row count is no valid row index, so it can stand for no improvement found.
    size_t bestChange = rows.size();  // none
    for (size_t i = 1; i < rows.size(); ++i) {
        // A latency of 1.5 against a base of 2.0 gives -25%, an improvement; for throughput the
        // same numbers would be a regression.
        changes[i] = (rows[i]->stats.mean - base) / base * 100.0;
        const bool improves = higherIsBetter ? changes[i] > 0.0 : changes[i] < 0.0;
        if (!improves) continue;
        // The test for none must come first, since changes[bestChange] would otherwise read past
        // the end.
        if (bestChange == rows.size() ||
            (higherIsBetter ? changes[i] > changes[bestChange] : changes[i] < changes[bestChange]))
            bestChange = i;
    }

    String tableRows;
    String names = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        String name = rows[i]->name;
        if (i == 0) name += " (baseline)";
        tableRows += "<tr>";
        tableRows += cell("<td>", htmlEscaped(name));
        for (int c = 0; c < 5; ++c) {
            // Best is tested before worst, so a single row, or a column of equal values, is marked
            // best in the first row and worst nowhere.
            const char* open = i == best[c] ? "<td class='best'>" : i == worst[c] ? "<td class='worst'>" : "<td>";
            tableRows += cell(open, PIMPL::formatMetricValue(columns[c][i], metric));
        }
        if (i == 0) {
            tableRows += "<td>0.00%</td>";
        } else {
            // Unlike the value columns, each row slower than the baseline is marked worst here,
            // while only the largest improvement is marked best.
            const bool regresses = higherIsBetter ? changes[i] < 0.0 : changes[i] > 0.0;
            const char* open = i == bestChange ? "<td class='best'>" : regresses ? "<td class='worst'>" : "<td>";
            char change[64];
            // snprintf cuts an extremely long number to the buffer instead of running past it.
            std::snprintf(change, sizeof change, "%.2f%%", changes[i]);
            tableRows += cell(open, change);
        }
        tableRows += "</tr>\n";
        if (i > 0) names += ", ";
        // The script gets the raw name in its own quoting; the HTML-escaped form would show
        // entities in the chart labels.
        names += jsQuoted(name);
    }
    names += "]";

    // The length is passed explicitly, so the template needs no terminating zero.
    String page(reinterpret_cast<const char*>(Resources::ov8_timer_microbench_template_html),
                Resources::ov8_timer_microbench_template_html_size);
    // Done before filling, so the search sees template text only and a bench name containing
    // ".worst" cannot suppress the rule.
    PIMPL::ensureWorstRule(page);
    // Each value is already escaped for the place it goes to, because filling inserts it
    // unchanged. The flag marks keys replaced throughout the page; the others are replaced at
    // their first occurrence only. The baseline index is 0 because the baseline is the first row.
    Placeholder table[] = {
        {"TITLE", htmlEscaped(title), true},
        {"CPU_NAME", htmlEscaped(Internal::getCPUNameString()), false},
        {"TIMESTAMP", pageStamp, false},
        {"UNIT", htmlEscaped(baseline.unit), true},
        {"METRIC_DIRECTION", higherIsBetter ? "(Higher is better)" : "(Lower is better)", false},
        {"TABLE_ROWS", tableRows, false},
        {"BENCH_NAMES", names, false},
        {"BASELINE_INDEX", "0", false},
        {"DATA_AVERAGE", PIMPL::formatValueArray(columns[2]), false},
        {"DATA_MEDIAN", PIMPL::formatValueArray(columns[3]), false},
        {"DATA_FASTEST", PIMPL::formatValueArray(columns[0]), false},
        {"DATA_SLOWEST", PIMPL::formatValueArray(columns[1]), false},
        {"DATA_STDDEV", PIMPL::formatValueArray(columns[4]), false},
    };
    const String report = fillPlaceholders(page, table, sizeof table / sizeof table[0]);

    FILE* file = std::fopen(fileName.c_str(), "wb");
    bool written = file != nullptr;
    if (file) {
        // A short write, as on a full disk, counts as failure.
        written = std::fwrite(report.data(), 1, report.size(), file) == report.size();
        // Closing flushes buffered data and can fail too. fclose() stands first in the condition
        // so that the file is closed even after a failed write.
        written = (std::fclose(file) == 0) && written;
    }
    if (!written) {
        if (log) log->msg(LL_ERROR, "[Timer] Error: Failed to create HTML file '%s'.\n", fileName.c_str());
        return false;
    }
    if (log) log->msg(LL_INFO, "[Timer] Microbenchmark report saved to: %s\n", fileName.c_str());
    return true;
}

}  // namespace Orvalith
