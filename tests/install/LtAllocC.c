/* The allocator as a C program sees it: every exported function once, through the installed
 * library and its public header only. Exits with 1 on the first failed check. */
#include <Orvalith/LtAlloc.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* Allocates blocks one after another in main, checks their usable size, alignment or contents,
   frees them and finally shuts the allocator down. The helper prints the failed expression and
   hands the result back, because the return that ends the program has to stand in main, where the
   CHECK macro puts it. */
static int check(int ok, const char* what) {
    if (!ok) fprintf(stderr, "check failed: %s\n", what);
    return ok;
}

#define CHECK(x) \
    do { \
        if (!check((x) != 0, #x)) return 1; \
    } while (0)

static int allZero(const unsigned char* p, size_t n) {
    size_t i;
    for (i = 0; i < n; ++i)
        if (p[i]) return 0;
    return 1;
}

int main(void) {
    unsigned char* small = ltmalloc(100);
    unsigned char* grown;
    unsigned char* zeros;
    void* aligned;
    unsigned char* large;
    CHECK(small != NULL && ltmsize(small) == 128);
    memset(small, 0xab, 100);
    /* From here on small must not be used, and only grown is freed. Bytes 0 and 99 are the ends of
       the 100 written. */
    grown = ltrealloc(small, 1000);
    CHECK(grown != NULL && ltmsize(grown) == 1024 && grown[0] == 0xab && grown[99] == 0xab);

    zeros = ltcalloc(300, sizeof(int));
    CHECK(zeros != NULL && ltmsize(zeros) >= 300 * sizeof(int) && allZero(zeros, 300 * sizeof(int)));

    aligned = ltmemalign(4096, 100);
    CHECK(aligned != NULL && (uintptr_t)aligned % 4096 == 0 && ltmsize(aligned) == 4096);

    large = ltmalloc((size_t)3 << 20);
    CHECK(large != NULL && ltmsize(large) == (size_t)3 << 20 && (uintptr_t)large % ((size_t)1 << 20) == 0);
    large[0] = 1;
    large[((size_t)3 << 20) - 1] = 2;

    ltfree(grown);
    ltfree(zeros);
    ltfree(aligned);
    ltfree(large);
    ltfree(NULL);
    CHECK(ltmsize(NULL) == 0);
    ltsqueeze(0);
    ltonthreadexit();
    CHECK(lt_info(printf) > 0);

    /* Has to come last, since ltmalloc returns NULL afterwards. */
    lt_destroy();
    CHECK(ltmalloc(16) == NULL);
    puts("C program done");
    return 0;
}
