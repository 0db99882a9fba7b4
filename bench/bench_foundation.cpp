// Throughput of the foundation's digests and text conversions over 64 MiB inputs of mixed
// Hangul and ASCII text. Each benchmark reports the bytes of its input per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/arrays.h"
#include "foundation/encoding.h"
#include "foundation/files.h"
#include "foundation/md5.h"
#include "foundation/text.h"

namespace {

// 64 × 2^20 = 67,108,864 bytes, the size of every generated input in its own encoding.
constexpr size_t kInputBytes = 64u << 20;

// A small deterministic generator, so every run converts the same text.
class Lcg final {
public:
    // A 64-bit linear congruential step; shifting right by 33 keeps the top 31 bits, so every
    // result is below 2^31.
    uint32_t Next()
    {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(m_state >> 33);
    }

private:
    // Every Lcg starts from the same state, so MixedText called with the same measure yields the
    // same text every time.
    uint64_t m_state = 0x4B657374ull;
};

// Words of Hangul syllables and of ASCII letters, with spaces, punctuation and line breaks,
// until the text takes bytesPerUnit(unit) summed up to the target.
template <typename Measure>
std::u16string MixedText(size_t targetBytes, Measure bytesOf)
{
    Lcg random;
    std::u16string text;
    size_t bytes = 0;
    for (;;) {
        // Remainders 1 and 2 of 3 give Hangul, so about two words in three; word lengths run from
        // 2 to 7 characters.
        bool hangul = random.Next() % 3 != 0;
        int length = 2 + static_cast<int>(random.Next() % 6);
        std::u16string word;
        for (int i = 0; i < length; ++i)
            word += hangul ? static_cast<char16_t>(0xAC00 + random.Next() % 11172)
                           : static_cast<char16_t>(u'a' + random.Next() % 26);
        // One word in 16 ends with a line break, one with a period, and the other 14 with a space.
        uint32_t r = random.Next() % 16;
        word += r == 0 ? u'\n' : r == 1 ? u'.' : u' ';
        size_t wordBytes = 0;
        for (char16_t c : word)
            wordBytes += bytesOf(c);
        // The word that would overshoot is dropped and generation stops. For example, target 100,
        // total 95, next word 8: stop, then 5 'x' are added.
        if (bytes + wordBytes > targetBytes)
            break;
        text += word;
        bytes += wordBytes;
    }
    // Fill up to the exact size with ASCII.
    while (bytes < targetBytes) {
        text += u'x';
        bytes += bytesOf(u'x');
    }
    return text;
}

// Lengths per UTF-16 unit; the generated text holds no surrogates, so 3 is the most any unit
// takes.
size_t Utf8Bytes(char16_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : 3; }
size_t Cp949Bytes(char16_t c) { return c < 0x80 ? 1 : 2; }
size_t Utf16Bytes(char16_t) { return 2; }

// Built once, on first use, by a function-local static; each benchmark calls it before its timed
// loop, so the build is never timed.
const std::u16string& WideInput()
{
    static const std::u16string text = MixedText(kInputBytes, Utf16Bytes);
    return text;
}

const CNarrowText& Utf8Input()
{
    static const CNarrowText text = [] {
        // Generated by the UTF-8 measure, so once converted the input is exactly kInputBytes of
        // UTF-8.
        std::u16string wide = MixedText(kInputBytes, Utf8Bytes);
        CNarrowText bytes;
        bytes.SetUtf8FromWide(wide.c_str(), static_cast<int>(wide.size()), false);
        return bytes;
    }();
    return text;
}

const CNarrowText& Cp949Input()
{
    static const CNarrowText text = [] {
        // Generated by the CP949 measure, so the encoded input comes to kInputBytes.
        std::u16string wide = MixedText(kInputBytes, Cp949Bytes);
        CNarrowText bytes;
        bytes.FromWide(wide.c_str(), static_cast<int>(wide.size()), kCodePageKorean);
        return bytes;
    }();
    return text;
}

const std::vector<uint8_t>& RandomBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        Lcg random;
        std::vector<uint8_t> data(kInputBytes);
        // Four bytes per Next, low byte first; kInputBytes is a multiple of 4, so i + k stays in
        // range.
        for (size_t i = 0; i < data.size(); i += 4) {
            uint32_t v = random.Next();
            for (size_t k = 0; k < 4; ++k)
                data[i + k] = static_cast<uint8_t>(v >> (8 * k));
        }
        return data;
    }();
    return bytes;
}

void Md5Memory(benchmark::State& state)
{
    const std::vector<uint8_t>& data = RandomBytes();
    uint8_t digest[kMd5DigestBytes];
    for (auto _ : state) {
        // The digest buffer is reused; DoNotOptimize keeps the digest from being dropped as
        // unused.
        Md5OfBytes(digest, data.data(), data.size());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(Md5Memory)->Name("Md5/Memory64MiB")->Unit(benchmark::kMillisecond);

// The file lies in the temporary folder for the run; md5sum can be timed on the same bytes.
void Md5File(benchmark::State& state)
{
    const std::vector<uint8_t>& data = RandomBytes();
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used when set and not empty, otherwise /tmp; the process id keeps runs at the same
    // time from sharing one file.
    std::string native = std::string(tmp && *tmp ? tmp : "/tmp") + "/kst_bench_md5_" + std::to_string(getpid());
    if (!WriteWholeFile(WidePath(native), data.data(), data.size())) {
        state.SkipWithError("cannot write the input file");
        return;
    }
    CWideText path = WidePath(native);
    uint8_t digest[kMd5DigestBytes];
    for (auto _ : state) {
        // A failed read marks the benchmark with an error, but the loop goes on.
        if (!Md5OfFile(digest, path))
            state.SkipWithError("Md5OfFile failed");
        benchmark::DoNotOptimize(digest);
    }
    // Removed after the timed loop, whether or not the reads succeeded.
    std::remove(native.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(Md5File)->Name("Md5/File64MiB")->Unit(benchmark::kMillisecond);

void Utf8ToWideBench(benchmark::State& state)
{
    const CNarrowText& input = Utf8Input();
    int length = input.GetLength();
    // The destination is the caller's; it is made (and its pages touched) before the timing.
    std::vector<char16_t> out(static_cast<size_t>(Utf8ToWide(nullptr, input.Get(), length, true)) + 1);
    for (auto _ : state) {
        // Each timed iteration makes both calls, counting and then converting, so the figure
        // covers both passes.
        int n = Utf8ToWide(nullptr, input.Get(), length, true);
        if (static_cast<size_t>(n) >= out.size())
            state.SkipWithError("measure changed");
        benchmark::DoNotOptimize(Utf8ToWide(out.data(), input.Get(), length, true));
    }
    // Counted in UTF-8 input bytes; the benchmarks with UTF-16 input count two bytes per unit.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(Utf8ToWideBench)->Name("Utf8ToUtf16/Utf8ToWide")->Unit(benchmark::kMillisecond);

void DecodeToBench(benchmark::State& state)
{
    const CNarrowText& input = Utf8Input();
    for (auto _ : state) {
        // A fresh buffer every iteration, so its allocation falls inside the timing.
        CWideCharBuffer out;
        benchmark::DoNotOptimize(input.DecodeTo(out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.GetLength());
}
BENCHMARK(DecodeToBench)->Name("Utf8ToUtf16/DecodeTo")->Unit(benchmark::kMillisecond);

void SetUtf8FromWideBench(benchmark::State& state)
{
    const std::u16string& input = WideInput();
    for (auto _ : state) {
        CNarrowText out;
        benchmark::DoNotOptimize(out.SetUtf8FromWide(input.c_str(), static_cast<int>(input.size()), false));
    }
    // input.size() * 2: the UTF-16 input's bytes, 64 MiB by construction.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size() * 2));
}
BENCHMARK(SetUtf8FromWideBench)->Name("Utf16ToUtf8/SetUtf8FromWide")->Unit(benchmark::kMillisecond);

void FromMultiByte949Bench(benchmark::State& state)
{
    const CNarrowText& input = Cp949Input();
    int length = input.GetLength();
    for (auto _ : state) {
        CWideText out;
        benchmark::DoNotOptimize(out.FromMultiByte(input.Get(), length, kCodePageKorean));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(FromMultiByte949Bench)->Name("Cp949ToUtf16/FromMultiByte")->Unit(benchmark::kMillisecond);

void FromWide949Bench(benchmark::State& state)
{
    const std::u16string& input = WideInput();
    for (auto _ : state) {
        CNarrowText out;
        benchmark::DoNotOptimize(out.FromWide(input.c_str(), static_cast<int>(input.size()), kCodePageKorean));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size() * 2));
}
BENCHMARK(FromWide949Bench)->Name("Utf16ToCp949/FromWide")->Unit(benchmark::kMillisecond);

void FromMultiByteUtf8Bench(benchmark::State& state)
{
    const CNarrowText& input = Utf8Input();
    int length = input.GetLength();
    for (auto _ : state) {
        CWideText out;
        benchmark::DoNotOptimize(out.FromMultiByte(input.Get(), length, kCodePageUtf8));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(FromMultiByteUtf8Bench)->Name("Utf8ToUtf16/FromMultiByte")->Unit(benchmark::kMillisecond);

}  // namespace
