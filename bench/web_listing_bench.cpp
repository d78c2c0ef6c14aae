// Reading and walking one folder listing of n entries: the parse (strict, sorted) and the
// walk entry by entry as the sync does it, which must stay linear in n. The peak resident
// memory of the process is reported as the counter "peak_MiB".
//   web_listing_bench [--benchmark_filter=...]
#include "web/Dropbox.h"
#include "web/web_index.h"

#include <QByteArray>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

QByteArray Listing(int n) {
    QByteArray text = R"({"path": "/big", "is_dir": true, "rev": "1a", "contents": [)";
    for (int i = 0; i < n; ++i) {
        if (i)
            text += ", ";
        // An entry as the store sends it, a little over 300 bytes.
        text += R"({"size": "1.2 KB", "rev": ")" + QByteArray::number(0x10000000 + i, 16) +
                R"(", "thumb_exists": false, "bytes": 1234, "modified": "Tue, 05 Mar 2013 )"
                R"(08:04:09 +0000", "client_mtime": "Tue, 05 Mar 2013 08:04:09 +0000", )"
                R"("path": "/big/f)" +
                QByteArray::number(n - i).rightJustified(7, '0') +
                R"(.bin", "is_dir": false, "icon": "page_white", "root": "app_folder"})";
    }
    return text + "]}";
}

double PeakMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0; // KiB on Linux
}

// The parse and the walk with the listing lines the sync makes of it.
void BM_ParseAndWalk(benchmark::State& state) {
    const int n = int(state.range(0));
    const QByteArray text = Listing(n);
    for (auto _ : state) {
        std::unique_ptr<TDFileList> listing = ParseListing(text, QStringLiteral("/big"), n);
        QStringList lines;
        for (const TDFileInfo* f = listing->Items(0);;) {
            lines << ListingLine(f->IsDir(), ExtractUrlFileName(f->Path()),
                                 ListingRevision(f->Revision()).Value);
            const int i = listing->IndexOf(f);
            if (i + 1 >= listing->Count())
                break;
            f = listing->Items(i + 1);
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["peak_MiB"] = PeakMiB();
}
BENCHMARK(BM_ParseAndWalk)->Arg(25000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The walk alone: constant time per step.
void BM_WalkOnly(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::unique_ptr<TDFileList> listing = ParseListing(Listing(n), QStringLiteral("/big"), n);
    for (auto _ : state) {
        int steps = 0;
        for (const TDFileInfo* f = listing->Items(0);; ++steps) {
            const int i = listing->IndexOf(f);
            if (i + 1 >= listing->Count())
                break;
            f = listing->Items(i + 1);
        }
        benchmark::DoNotOptimize(steps);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_WalkOnly)->Arg(25000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
