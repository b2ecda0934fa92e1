// qexml3_bench: measures the module beside pugixml, RapidXML, tinyxml2 and
// libxml2 on the same documents, in one process, and prints the figures as
// MB/s of input bytes, with ratios to pugixml and to memcpy of the same run.
//
//     qexml3_bench [--reps N] [--only FILE] [--subject TEXT] [--samples] [--interleave] [--label TEXT] DATA_FOLDER
//
// DATA_FOLDER holds the documents that bench/make_documents.py writes.
// --only keeps the documents whose file name holds FILE ("records-utf8",
// "config", "objects" for the object rows alone, "scaling" for the strict
// check against the number of attributes alone); --subject keeps the rows
// whose operation holds TEXT (or one of several texts between "|"), with
// memcpy and the rows that their ratios compare with. --samples prints every
// sample of each row; --interleave takes the rows' samples in turns instead
// of each row's samples back to back.
#include "bench/file_ops.hpp"
#include "bench/harness.hpp"
#include "bench/heap_counter.hpp"
#include "transcode/transcode.hpp"

#include <qexml3/qexml3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace qexml3::bench {
namespace {

// ---- Reading the documents ----------------------------------------------------

bool ReadWhole(const std::string &path, std::vector<char> &bytes) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    // Cleared only after the file has opened, so a failed open leaves the caller's buffer as it
    // was.
    bytes.clear();
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return true;
}

// Windows-1252's characters for 0x80 to 0x9F; the five unassigned bytes keep
// their value, as the module's code page does.
const char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Turns the file's bytes into UTF-16 by the encoding that the document names, then drops whatever
// stands before the first "<", such as a byte order mark.
std::u16string Decode(const Document &doc) {
    const auto *b = reinterpret_cast<const unsigned char *>(doc.bytes.data());
    const std::size_t n = doc.bytes.size();
    std::u16string out;
    if (doc.encoding == "utf16") {
        // Starts behind the two bytes of the byte order mark and joins pairs with the low byte
        // first: 3C 00 becomes 0x003C. The test on i + 1 leaves out an odd last byte.
        for (std::size_t i = 2; i + 1 < n; i += 2)
            out += static_cast<char16_t>(b[i] | (b[i + 1] << 8));
    } else if (doc.encoding == "ansi") {
        // Only 0x80 to 0x9F go through the table: 0x80 becomes 0x20AC, while 0xE9 keeps its value.
        for (std::size_t i = 0; i < n; ++i)
            out += b[i] >= 0x80 && b[i] < 0xA0 ? Cp1252High[b[i] - 0x80] : static_cast<char16_t>(b[i]);
    } else {
        out = Widen(std::string(doc.bytes.begin(), doc.bytes.end()));
    }
    // Without a "<", find gives npos; min turns that into the length, so substr gives an empty
    // string instead of throwing.
    return out.substr(std::min(out.find(u'<'), out.size()));
}

// ---- Statistics -----------------------------------------------------------------

struct Figures {
    bool ok = true;
    double median = 0; // seconds per operation
    double fastest = 0;
    double slowest = 0;
    bool heapMeasured = false;
    int64_t held = 0;
    int64_t peak = 0;
    double faults = -1; // page faults per operation, the median of the samples; -1: not counted
};

// Sorts its own copy, so the caller's samples keep the order they were taken in. It needs at least
// one value; for 4, 1, 3, 2 it gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Times one sample: prepare, `inner` runs, finish. Gives -1 on failure.
// `faults`, when given, receives the page faults per run (-1 in a child).
double Sample(Case &c, int inner, double *faults = nullptr) {
    if (faults != nullptr)
        *faults = -1;
    if (c.fresh) {
        release_free_heap();
        return TimeInChild(c.prepare, c.run);
    }
    c.prepare();
    if (!c.keepFreeHeap)
        release_free_heap();
    bool ok = true;
    const int64_t faultsBefore = page_faults();
    const auto start = Clock::now();
    for (int i = 0; i < inner; ++i)
        ok = c.run() && ok;
    const auto stop = Clock::now();
    if (faults != nullptr)
        *faults = static_cast<double>(page_faults() - faultsBefore) / inner;
    c.finish();
    return ok ? Seconds(start, stop) / inner : -1;
}

// ---- Formatting -------------------------------------------------------------------

std::string Format(const char *format, double value) {
    // `format` must take exactly one double. Text beyond 63 characters is cut off.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Picks the largest unit in which the figure is at least 1, so 0.0025 prints as 2.50 ms; anything
// under a microsecond is given in nanoseconds.
std::string Duration(double seconds) {
    if (seconds >= 1)
        return Format("%.2f s", seconds);
    if (seconds >= 1e-3)
        return Format("%.2f ms", seconds * 1e3);
    if (seconds >= 1e-6)
        return Format("%.2f us", seconds * 1e6);
    return Format("%.1f ns", seconds * 1e9);
}

// The units are decimal: 1,500,000 bytes print as 1.50 in megabytes and 1500.00 in kilobytes.
std::string Size(int64_t bytes, bool kilobytes) {
    return Format("%.2f", static_cast<double>(bytes) / (kilobytes ? 1e3 : 1e6));
}

struct Options {
    int reps = 5;
    std::string only;
    std::string subject; // keep only rows whose operation holds this text
    std::string label = "this machine";
    bool samples = false;    // print every sample, in the order taken
    bool interleave = false; // take the rows' samples in turns
    std::string data;
    std::string program;
};

// What the targets read: the median throughput (or operations per second)
// and the heap figures of each row, by document and subject.
struct Result {
    // MB/s for rows with a byte count, otherwise operations per second. Unlike Figures, a Result
    // starts as not ok, so an entry counts only once a measurement has filled it.
    double rate = 0;
    bool ok = false;
    bool heapMeasured = false;
    int64_t held = 0;
    int64_t peak = 0;
};
using Results = std::map<std::string, Result>; // "records-utf8/qexml3 LoadFromFile"

// The row that row `i` is compared with: the one that it names, else the
// reference of its kind; cases.size() when there is none.
std::size_t Versus(const std::vector<Case> &cases, const std::map<Kind, std::size_t> &reference, std::size_t i) {
    // A name in `versus` takes precedence. If no row bears that name the answer is "none", not the
    // reference of the kind, so the table shows no ratio instead of a misleading one.
    if (!cases[i].versus.empty()) {
        for (std::size_t j = 0; j < cases.size(); ++j)
            if (cases[j].subject == cases[i].versus)
                return j;
        return cases.size();
    }
    const auto ref = reference.find(cases[i].kind);
    return ref != reference.end() ? ref->second : cases.size();
}

// Whether `subject` holds one of the texts that `wanted` separates with "|".
bool Matches(const std::string &subject, const std::string &wanted) {
    // For "load|save" the first pass tests characters 0 to 3, the second starts at 5, and from =
    // 10 ends the loop. Empty pieces are skipped, since an empty text would be found in every
    // subject.
    for (std::size_t from = 0; from <= wanted.size();) {
        const std::size_t bar = std::min(wanted.find('|', from), wanted.size());
        if (bar > from && subject.find(wanted.substr(from, bar - from)) != std::string::npos)
            return true;
        from = bar + 1;
    }
    return false;
}

// 50,000,000 bytes in 0.025 s give 2000 MB/s; a case without a byte count taking 0.025 s gives 40
// operations per second. `seconds` must not be zero.
double Rate(const Case &c, double seconds) { return c.bytes > 0 ? c.bytes / seconds / 1e6 : 1 / seconds; }

void MeasureDocument(const Document &doc, const Options &options, bool heapCounting, Results &results) {
    const std::string out = JoinPath(options.data, "out");
    CaseList list;
    AddPhysicalCases(doc, out, list);
    AddTranscodeCases(doc, list);
    AddModuleCases(doc, out, list);
    AddPugixmlCases(doc, out, list);
    AddRapidxmlCases(doc, list);
    AddTinyxml2Cases(doc, out, list);
#if QEXML3_BENCH_HAVE_LIBXML2
    AddLibxml2Cases(doc, out, list);
#endif
    if (!options.subject.empty()) {
        std::vector<std::string> wanted; // the rows asked for and those they are compared with
        for (const Case &c : list.cases)
            if (Matches(c.subject, options.subject)) {
                wanted.push_back(c.subject);
                wanted.push_back(c.versus);
            }
        std::vector<Case> kept;
        for (Case &c : list.cases)
            if (c.subject == "memcpy" || c.reference ||
                std::find(wanted.begin(), wanted.end(), c.subject) != wanted.end())
                kept.push_back(std::move(c));
        list.cases = std::move(kept);
    }
    std::vector<Figures> figures(list.cases.size());

    // Heap: one pass of prepare and run per case, before any timing.
    for (std::size_t i = 0; heapCounting && i < list.cases.size(); ++i) {
        Case &c = list.cases[i];
        if (!c.heap)
            continue;
        const int64_t before = heap_figures().current;
        reset_heap_peak();
        c.prepare();
        const bool ok = c.run();
        const HeapFigures after = heap_figures();
        c.finish();
        figures[i].heapMeasured = ok;
        figures[i].held = after.current - before;
        figures[i].peak = after.peak - before;
    }

    // A warm-up run, which also finds how many runs a sample of a small
    // document needs to last about 20 ms; then the samples.
    std::vector<int> inner(list.cases.size(), 1);
    std::vector<std::vector<double>> samples(list.cases.size());
    std::vector<std::vector<double>> faults(list.cases.size());
    const auto warmUp = [&](std::size_t i) {
        double once = Sample(list.cases[i], 1);
        if (once >= 0 && doc.small)
            once = Sample(list.cases[i], 1); // the first run of a small document is a cold one
        if (once < 0)
            figures[i].ok = false;
        else if ((doc.small || list.cases[i].kind == Kind::lookup) && !list.cases[i].single && !list.cases[i].fresh)
            inner[i] = static_cast<int>(std::clamp(0.02 / std::max(once, 1e-9), 1.0, 1e6));
    };
    const auto sample = [&](std::size_t i) {
        if (!figures[i].ok)
            return;
        double sampleFaults = -1;
        const double s = Sample(list.cases[i], inner[i], &sampleFaults);
        if (s < 0) {
            figures[i].ok = false;
        } else {
            samples[i].push_back(s);
            if (sampleFaults >= 0)
                faults[i].push_back(sampleFaults);
        }
    };
    // By default each row's warm-up and samples run back to back, so that
    // every row meets the memory that its own run before gave back. Taken in
    // turns (--interleave), a row's figure depends on the rows before it: on
    // a virtual machine that hands freed memory back to its host, the first
    // row to need much memory after the others waits for the host to give
    // memory again, and the next row reuses what that one freed.
    if (options.interleave) {
        for (std::size_t i = 0; i < list.cases.size(); ++i)
            warmUp(i);
        for (int rep = 0; rep < options.reps; ++rep)
            for (std::size_t i = 0; i < list.cases.size(); ++i)
                sample(i);
    } else {
        for (std::size_t i = 0; i < list.cases.size(); ++i) {
            warmUp(i);
            for (int rep = 0; rep < options.reps; ++rep)
                sample(i);
        }
    }
    for (auto &cleanup : list.cleanup)
        cleanup();

    // The references of this run: memcpy and pugixml's row of each kind.
    double memcpyRate = 0;
    std::map<Kind, std::size_t> reference;
    for (std::size_t i = 0; i < list.cases.size(); ++i) {
        Figures &f = figures[i];
        if (f.ok && !samples[i].empty()) {
            f.median = Median(samples[i]);
            f.fastest = *std::min_element(samples[i].begin(), samples[i].end());
            f.slowest = *std::max_element(samples[i].begin(), samples[i].end());
            if (!faults[i].empty())
                f.faults = Median(faults[i]);
        } else {
            f.ok = false;
        }
        if (list.cases[i].reference)
            reference[list.cases[i].kind] = i;
        if (list.cases[i].subject == "memcpy" && f.ok)
            memcpyRate = Rate(list.cases[i], f.median);
    }

    std::printf("\n%s-%s.xml: %.3f MB, %s\n", doc.name.c_str(), doc.encoding.c_str(),
                static_cast<double>(doc.bytes.size()) / 1e6,
                doc.small ? "each sample many operations on the same object" : "one operation per sample");
    std::printf("  %-11s %-50s %10s %10s %13s %9s %9s\n", "kind", "operation", "time/op", "MB/s", "spread", "x pugixml",
                "x memcpy");
    std::vector<std::size_t> order(list.cases.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return list.cases[a].kind < list.cases[b].kind; });
    for (const std::size_t i : order) {
        const Case &c = list.cases[i];
        const Figures &f = figures[i];
        Result &r = results[doc.name + "-" + doc.encoding + "/" + c.subject];
        r.ok = f.ok;
        r.heapMeasured = f.heapMeasured;
        r.held = f.held;
        r.peak = f.peak;
        if (!f.ok) {
            std::printf("  %-11s %-50s %10s\n", KindName(c.kind), c.subject.c_str(), "failed");
            continue;
        }
        r.rate = Rate(c, f.median);
        const std::string rate = c.bytes > 0 ? Format("%.1f", r.rate) : Format("%.4g/s", r.rate);
        const std::string spread =
            Format("-%.1f", (1 - f.fastest / f.median) * 100) + Format("/+%.1f%%", (f.slowest / f.median - 1) * 100);
        std::string vsPugi = "-";
        const std::size_t versus = Versus(list.cases, reference, i);
        if (versus < list.cases.size() && figures[versus].ok)
            vsPugi = Format("%.2f", figures[versus].median / f.median);
        const std::string vsMemcpy =
            c.bytes > 0 && memcpyRate > 0 ? Format("%.3f", r.rate / memcpyRate) : std::string("-");
        std::printf("  %-11s %-50s %10s %10s %13s %9s %9s\n", KindName(c.kind), c.subject.c_str(),
                    Duration(f.median).c_str(), rate.c_str(), spread.c_str(), vsPugi.c_str(), vsMemcpy.c_str());
        if (options.samples) {
            std::printf("  %-11s %-50s", "", "samples");
            for (const double s : samples[i])
                std::printf(" %s", Duration(s).c_str());
            std::printf("\n");
        }
    }

    // The page faults of each load of a large document, beside its time: what
    // fresh memory costs it (in a child, the counts are not taken).
    bool faultsHeader = false;
    for (const std::size_t i : order) {
        const Case &c = list.cases[i];
        const Figures &f = figures[i];
        if (doc.small || !f.ok || f.faults < 0 || (c.kind != Kind::loadFile && c.kind != Kind::loadMemory))
            continue;
        if (!faultsHeader) {
            std::printf("  %-58s %12s %12s\n", "page faults over one load", "faults", "time/op");
            faultsHeader = true;
        }
        std::printf("  %-58s %12.0f %12s\n", c.subject.c_str(), f.faults, Duration(f.median).c_str());
    }

    if (!heapCounting)
        return;
    const char *unit = doc.small ? "KB" : "MB";
    std::printf("  %-58s %9s %s %9s %s %9s %9s\n", "heap over one load", "held", unit, "peak", unit, "held x pg",
                "peak x pg");
    for (const std::size_t i : order) {
        const Case &c = list.cases[i];
        const Figures &f = figures[i];
        if (!c.heap)
            continue;
        if (!f.heapMeasured) {
            std::printf("  %-58s %12s\n", c.subject.c_str(), "failed");
            continue;
        }
        std::string held = "-", peak = "-";
        const auto ref = reference.find(c.kind);
        if (ref != reference.end() && figures[ref->second].heapMeasured) {
            held = Format("%.2f", static_cast<double>(f.held) / static_cast<double>(figures[ref->second].held));
            peak = Format("%.2f", static_cast<double>(f.peak) / static_cast<double>(figures[ref->second].peak));
        }
        std::printf("  %-58s %12s %12s %9s %9s\n", c.subject.c_str(), Size(f.held, doc.small).c_str(),
                    Size(f.peak, doc.small).c_str(), held.c_str(), peak.c_str());
    }
}

// Measures the cases that need no document and enters them under "objects/". Each case gets a
// first run, one pass that counts allocations, and then its timed samples.
void MeasureObjects(const Options &options, bool heapCounting, Results &results) {
    CaseList list;
    AddObjectCases(list);
    AddPugixmlObjectCases(list);
    std::printf("\nObjects: making and releasing one, %d samples\n", options.reps);
    std::printf("  %-52s %10s %12s %14s\n", "operation", "time/op", "per second", "allocations");
    for (Case &c : list.cases) {
        const double once = Sample(c, 1); // also makes what prepare keeps
        uint64_t allocations = 0;
        if (heapCounting) {
            // This pass follows the first run, so objects that prepare makes once and keeps are
            // not counted again. Whatever prepare and finish allocate on each pass is included.
            const uint64_t before = heap_figures().allocations;
            c.prepare();
            c.run();
            c.finish();
            allocations = heap_figures().allocations - before;
        }
        // Aims at samples of about 20 ms: an operation of 40 ns gets 500,000 runs.
        const int inner = static_cast<int>(std::clamp(0.02 / std::max(once, 1e-9), 1.0, 1e6));
        std::vector<double> samples;
        for (int rep = 0; rep < options.reps; ++rep)
            samples.push_back(Sample(c, inner));
        const double median = Median(samples);
        Result &r = results["objects/" + c.subject];
        r.ok = once >= 0;
        r.rate = 1 / median;
        r.heapMeasured = heapCounting;
        // For object rows, held carries the number of allocations instead of bytes; the
        // allocationsAtMost test reads it from here.
        r.held = static_cast<int64_t>(allocations);
        std::printf("  %-52s %10s %12.0f %14s\n", c.subject.c_str(), Duration(median).c_str(), r.rate,
                    heapCounting ? std::to_string(allocations).c_str() : "n/a");
    }
    for (auto &cleanup : list.cleanup)
        cleanup();
}

// The strict check of one element's attributes, against their number: the
// time per attribute stays flat when the check is linear.
void MeasureAttributeScaling(const Options &options) {
    std::printf("\nOne element with N attributes, loaded from a string: time per attribute, %d samples\n",
                options.reps);
    std::printf("  %-10s %12s %14s %12s %14s %9s\n", "N", "plain", "plain/attr", "STRICT", "STRICT/attr", "x plain");
    for (const int count : {1000, 10000, 100000, 1000000}) {
        auto text = std::make_shared<std::u16string>(u"<r");
        for (int i = 0; i < count; ++i)
            *text += u" a" + Widen(std::to_string(i)) + u"='v'";
        *text += u"/>";
        CaseList list;
        AddModuleStringLoadCase("plain", text, 0, list);
        AddModuleStringLoadCase("STRICT", text, QEXML3_STRICT, list);
        double medians[2] = {};
        for (std::size_t i = 0; i < 2; ++i) {
            std::vector<double> samples;
            for (int rep = 0; rep < options.reps; ++rep)
                samples.push_back(Sample(list.cases[i], 1));
            medians[i] = Median(samples);
        }
        for (auto &cleanup : list.cleanup)
            cleanup();
        std::printf("  %-10d %12s %11.1f ns %12s %11.1f ns %9.2f\n", count, Duration(medians[0]).c_str(),
                    medians[0] / count * 1e9, Duration(medians[1]).c_str(), medians[1] / count * 1e9,
                    medians[1] / medians[0]);
        std::fflush(stdout);
    }
}

// ---- Targets --------------------------------------------------------------------

struct Target {
    std::string what;
    std::string ours;
    std::string theirs; // empty: a bound on our figure alone
    double bound;
    // costAtMost: our row's time over the other's (both the module's).
    enum { faster, heldLess, peakLess, allocationsAtMost, rateAtLeast, costAtMost } test;
};

// The save targets come twice: saving a new file, which neither side makes
// durable, against pugixml's save_file of a new file; and replacing a file,
// which the module makes durable before the rename, against pugixml's
// save_file of a temporary file, made durable and renamed the same way.
std::vector<Target> Targets() {
    const std::string replacing = std::string("pugixml save_file + ") + SyncCallName + " (replacing)";
    std::vector<Target> targets;
    // A load in each state of memory against pugixml's in the same state.
    const auto loadIn = [&](const std::string &what, const std::string &doc, double bound, double freshBound) {
        for (const LoadState state : kLoadStates) {
            const std::string said = InState("", state, "tree");
            targets.push_back({what + " load" + said, doc + "/" + InState("qexml3 LoadFromFile", state, "tree"),
                               doc + "/" + InState("pugixml load_file", state, "document"),
                               state == LoadState::fresh ? freshBound : bound, Target::faster});
        }
    };
    const auto load = [&](const std::string &what, const std::string &doc, double bound) {
        loadIn(what, doc, bound, bound);
    };
    load("records UTF-8", "records-utf8", 2.0);
    load("records UTF-16", "records-utf16", 2.0);
    const auto save = [&](const std::string &what, const std::string &doc, double bound) {
        targets.push_back({what + " save, new file", doc + "/qexml3 SaveToFile (new file)",
                           doc + "/pugixml save_file (new file)", bound, Target::faster});
        targets.push_back({what + " save, replacing + sync", doc + "/qexml3 SaveToFile", doc + "/" + replacing, bound,
                           Target::faster});
    };
    save("records UTF-8", "records-utf8", 1.0);
    save("records UTF-16", "records-utf16", 1.5);
    targets.insert(targets.end(), {
                                      {"records GetXmlText", "records-utf8/qexml3 GetXmlText",
                                       "records-utf8/pugixml save to string (UTF-16LE)", 1.5, Target::faster},
                                      {"records heap held", "records-utf8/qexml3 LoadFromFile (new tree)",
                                       "records-utf8/pugixml load_file (new document)", 1.3, Target::heldLess},
                                      {"records heap peak", "records-utf8/qexml3 LoadFromFile (new tree)",
                                       "records-utf8/pugixml load_file (new document)", 2.0, Target::peakLess},
                                      {"config 4 KB load", "config-utf8/qexml3 LoadFromFile",
                                       "config-utf8/pugixml load_file", 1.0, Target::faster},
                                      {"tree make+release", "objects/qexml3 GetDLLObject + Release", "", 1.0,
                                       Target::allocationsAtMost},
                                      {"text UTF-8 load vs RapidXML", "text-utf8/qexml3 LoadFromFile (new tree)",
                                       "text-utf8/rapidxml parse (in situ)", 1.0, Target::faster},
                                  });
    load("text UTF-8", "text-utf8", 0.7);
    load("text UTF-16", "text-utf16", 2.0);
    save("text UTF-8", "text-utf8", 1.0);
    save("text UTF-16", "text-utf16", 1.5);
    targets.insert(targets.end(), {
                                      {"text GetXmlText", "text-utf8/qexml3 GetXmlText",
                                       "text-utf8/pugixml save to string (UTF-16LE)", 1.5, Target::faster},
                                      {"text heap held", "text-utf8/qexml3 LoadFromFile (new tree)",
                                       "text-utf8/pugixml load_file (new document)", 1.5, Target::heldLess},
                                      {"text heap peak", "text-utf8/qexml3 LoadFromFile (new tree)",
                                       "text-utf8/pugixml load_file (new document)", 2.0, Target::peakLess},
                                  });
    // (A path that the processor lacks has no row, and so no verdict.)
    for (const char *script : {"cyrillic", "cjk"}) {
        const std::string doc = std::string("prose-") + script + "-utf8/";
        targets.push_back({std::string("decoder MB/s, ") + script + " (AVX2)", doc + "decode UTF-8 to UTF-16 (AVX2)",
                           "", 2000, Target::rateAtLeast});
        targets.push_back({std::string("encoder MB/s, ") + script + " (AVX2)", doc + "encode UTF-16 to UTF-8 (AVX2)",
                           "", 5000, Target::rateAtLeast});
        targets.push_back({std::string("decoder MB/s, ") + script + " (AVX-512)",
                           doc + "decode UTF-8 to UTF-16 (AVX-512)", "", 6000, Target::rateAtLeast});
        targets.push_back({std::string("encoder MB/s, ") + script + " (AVX-512)",
                           doc + "encode UTF-16 to UTF-8 (AVX-512)", "", 10000, Target::rateAtLeast});
    }
    // The prose loads' bounds follow the path that the module takes here (the
    // same choice, capped by the same variable): on AVX-512 as fast as
    // pugixml in a running process and 1.5 times in a fresh one; on AVX2 0.7.
    const bool avx512 = transcode::best_isa() == transcode::Isa::avx512;
    for (const char *script : {"latin", "cyrillic", "cjk"}) {
        const std::string doc = std::string("prose-") + script + "-utf8";
        const std::string what =
            std::string("prose ") + script + " UTF-8 (" + transcode::isa_name(transcode::best_isa()) + ")";
        loadIn(what, doc, avx512 ? 1.0 : 0.7, avx512 ? 1.5 : 0.7);
        save(what, doc, 1.0);
    }
    // What keeping the form costs over the four KEEP_ options: a load's time
    // and the heap it holds, and a save after one edit against a plain save.
    for (const char *encoding : {"utf8", "utf16"}) {
        const std::string doc = std::string("records-") + encoding;
        targets.push_back({doc + " KEEP_FORM load cost", doc + "/qexml3 LoadFromFile (KEEP_FORM)",
                           doc + "/qexml3 LoadFromFile (all KEEP_)", 1.15, Target::costAtMost});
        targets.push_back({doc + " KEEP_FORM heap held", doc + "/qexml3 LoadFromFile (KEEP_FORM)",
                           doc + "/qexml3 LoadFromFile (all KEEP_)", 1.3, Target::heldLess});
        targets.push_back({doc + " KEEP_FORM edited save cost",
                           doc + "/qexml3 SaveToFile (KEEP_FORM, one attribute set)", doc + "/qexml3 SaveToFile", 1.15,
                           Target::costAtMost});
    }
    // What a strict load costs over a plain one, both into a new tree in a
    // warm process.
    for (const char *name : {"records", "prose-latin", "prose-cyrillic", "prose-cjk"})
        for (const char *encoding : {"utf8", "utf16"}) {
            const std::string doc = std::string(name) + "-" + encoding;
            targets.push_back({doc + " STRICT load cost", doc + "/qexml3 LoadFromFile (STRICT)",
                               doc + "/" + InState("qexml3 LoadFromFile", LoadState::warm, "tree"), 1.15,
                               Target::costAtMost});
        }
    return targets;
}

void PrintTargets(const Results &results) {
    std::printf("\nTargets (ratios to the peer measured in this run; a save \"new file\" writes a file that was not "
                "there, unsynced on both sides;\n\"replacing + sync\" writes a temporary file, %s, renames it over "
                "the old one, on both sides)\n",
                SyncCallName);
    std::printf("  %-38s %12s %10s  %s\n", "target", "measured", "bound", "verdict");
    for (const Target &t : Targets()) {
        const bool peer = !t.theirs.empty();
        const auto ours = results.find(t.ours);
        const auto theirs = peer ? results.find(t.theirs) : results.end();
        if (ours == results.end() || (peer && theirs == results.end()))
            continue; // a document left out with --only
        double value = 0;
        bool known = ours->second.ok && (!peer || theirs->second.ok);
        bool met = false;
        std::string bound;
        switch (t.test) {
        case Target::faster:
            value = known ? ours->second.rate / theirs->second.rate : 0;
            met = value >= t.bound;
            bound = Format(">= %.1fx", t.bound);
            break;
        case Target::heldLess:
        case Target::peakLess: {
            known = known && ours->second.heapMeasured && theirs->second.heapMeasured;
            const bool held = t.test == Target::heldLess;
            value = known ? static_cast<double>(held ? ours->second.held : ours->second.peak) /
                                static_cast<double>(held ? theirs->second.held : theirs->second.peak)
                          : 0;
            met = value <= t.bound;
            bound = Format("<= %.1fx", t.bound);
            break;
        }
        case Target::costAtMost:
            value = known ? theirs->second.rate / ours->second.rate : 0;
            met = value <= t.bound;
            bound = Format("<= %.2fx", t.bound);
            break;
        case Target::rateAtLeast: // MB/s
            value = known ? ours->second.rate : 0;
            met = value >= t.bound;
            bound = Format(">= %.0f", t.bound);
            break;
        case Target::allocationsAtMost:
            known = known && ours->second.heapMeasured;
            value = static_cast<double>(ours->second.held);
            met = value <= t.bound;
            bound = Format("<= %.0f", t.bound);
            break;
        }
        const std::string measured =
            !known ? std::string("n/a")
                   : (t.test == Target::allocationsAtMost || t.test == Target::rateAtLeast ? Format("%.0f", value)
                                                                                           : Format("%.2fx", value));
        std::printf("  %-38s %12s %10s  %s\n", t.what.c_str(), measured.c_str(), bound.c_str(),
                    !known ? "not measured"
                    : met  ? "met"
                           : "NOT MET");
    }
}

// Gives the exit code 2, so main can return the call directly; failures after the arguments were
// accepted give 1.
int Usage() {
    std::fprintf(stderr, "usage: qexml3_bench [--reps N] [--only FILE] [--subject TEXT] [--samples] [--interleave] "
                         "[--label TEXT] DATA_FOLDER\n");
    return 2;
}

} // namespace
} // namespace qexml3::bench

int main(int argc, char **argv) {
    using namespace qexml3::bench;
    Options options;
    options.program = argv[0];
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--reps" && i + 1 < argc)
            options.reps = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--only" && i + 1 < argc)
            options.only = argv[++i];
        else if (arg == "--subject" && i + 1 < argc)
            options.subject = argv[++i];
        else if (arg == "--samples")
            options.samples = true;
        else if (arg == "--interleave")
            options.interleave = true;
        else if (arg == "--label" && i + 1 < argc)
            options.label = argv[++i];
        else if (!arg.empty() && arg[0] != '-' && options.data.empty())
            options.data = arg;
        else
            return Usage();
    }
    if (options.data.empty())
        return Usage();
    if (!LoadModule(options.program)) {
        std::fprintf(stderr, "qexml3_bench: the module did not load\n");
        return 1;
    }
    const bool heapCounting = install_heap_counter();

    std::printf("qexml3 benchmark on %s: %d samples per row; time/op and MB/s are medians, spread is the fastest "
                "and slowest sample around the median;\nx pugixml is this row's speed over pugixml's row of the "
                "same kind (above 1 is faster), x memcpy its MB/s over memcpy of the same bytes.\n",
                options.label.c_str(), options.reps);
    if (!heapCounting)
        std::printf("The heap cannot be counted in this build.\n");

    Results results;
    const char *names[] = {"records", "text", "config", "prose-latin", "prose-cyrillic", "prose-cjk"};
    const char *encodings[] = {"utf8", "utf16", "ansi"};
    for (const char *name : names)
        for (const char *encoding : encodings) {
            Document doc;
            doc.name = name;
            doc.encoding = encoding;
            const std::string file = doc.name + "-" + doc.encoding + ".xml";
            if (!options.only.empty() && file.find(options.only) == std::string::npos)
                continue;
            doc.path = JoinPath(options.data, file);
            if (encoding == std::string("ansi") && doc.name.rfind("prose", 0) == 0)
                continue; // Windows-1252 does not hold the prose
            doc.widePath = Widen(doc.path);
            if (!ReadWhole(doc.path, doc.bytes)) {
                std::fprintf(stderr, "qexml3_bench: cannot read %s (run bench/make_documents.py)\n", doc.path.c_str());
                return 1;
            }
            doc.text = Decode(doc);
            doc.small = doc.bytes.size() < 1000000;
            MeasureDocument(doc, options, heapCounting, results);
            std::fflush(stdout);
        }
    if (options.only.empty() || options.only == "objects")
        MeasureObjects(options, heapCounting, results);
    if (options.only.empty() || options.only == "scaling")
        MeasureAttributeScaling(options);
    PrintTargets(results);
    UnloadModule();
    return 0;
}
