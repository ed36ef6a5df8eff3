// Checking and unpacking a signed 10 MB update archive (length and Ed25519 signature, then every
// entry checked before an unpack into a private folder) beside two anchors measured in the same
// run: a bare SHA-512 of the archive file, and a bare libarchive extraction of it without checks.
// Prints each figure as a ratio against its anchors, with the load average.

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "bench/support/ratio_reporter.h"
#include "tests/support/temp_dir.h"
#include "tests/update_helper/ed25519_signer.h"
#include "tests/update_helper/tar_builder.h"
#include "update_helper/archive_signature.h"
#include "update_helper/archive_unpack.h"

namespace {

namespace fs = std::filesystem;

// Shared by all the benchmarks: setUp() fills it once, and afterwards only `round` changes.
struct Fixture {
  qvtest::TempDir dir;
  qvtest::Ed25519Signer signer;
  fs::path archive;
  std::uint64_t length = 0;
  std::string signature;
  // Counts on across all benchmarks, so no two rounds unpack into the same path.
  int round = 0;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void setUp() {
  auto& f = fixture();
  // A fixed seed gives the same noise in every run of the program, so results from different runs
  // concern the same content.
  std::mt19937 random(7);
  std::vector<qvtest::TarEntry> entries{
      {.name = "Quorvella.mailbundle/", .type = AE_IFDIR, .mode = 0755}};
  // 40 files of 256 KiB of noise: about 10 MB that gzip cannot shrink.
  for (int i = 0; i < 40; ++i) {
    std::string bytes(256 * 1024, '\0');
    for (auto& c : bytes)
      c = static_cast<char>(random());
    entries.push_back({.name = "Quorvella.mailbundle/Contents/Resources/r" + std::to_string(i),
                       .content = std::move(bytes)});
  }
  f.archive = f.dir.path() / "update.tar.gz";
  qvtest::writeTarGz(f.archive, entries);
  // Length and signature are taken from the compressed file as it lies on disk, so the archive
  // must be complete by now. Any later change to it would make the check refuse it.
  const auto bytes = readFile(f.archive);
  f.length = bytes.size();
  f.signature = f.signer.signBase64(bytes);
}

// Returns only a path, out1, out2 and so on, and creates nothing: the bare extraction makes the
// folder itself, while unpackArchive is handed a path that does not exist yet.
fs::path freshTarget() {
  auto& f = fixture();
  return f.dir.path() / ("out" + std::to_string(++f.round));
}

void BM_VerifyAndUnpack(benchmark::State& state) {
  auto& f = fixture();
  const auto key = f.signer.publicKeyBase64();
  for (auto _ : state) {
    const auto target = freshTarget();
    // The unpack runs only if the length and signature check passed, so a refused archive leaves
    // nothing to time but the check.
    const bool ok = upd::verifyArchive(f.archive, f.length, f.signature, key).ok() &&
                    upd::unpackArchive(f.archive, target).ok();
    if (!ok) state.SkipWithError("the archive was refused");
    // Deleting the unpacked files is not part of the work being compared.
    state.PauseTiming();
    fs::remove_all(target);
    state.ResumeTiming();
  }
}

void BM_Sha512(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    // Reading the file is timed together with the hash, so the anchor covers getting the bytes
    // from disk as well.
    const auto bytes = readFile(f.archive);
    unsigned char digest[64];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha512(), nullptr);
    // Marks the digest as used, so that the compiler cannot drop the work behind it.
    benchmark::DoNotOptimize(digest);
  }
}

void BM_BareExtract(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    const auto target = freshTarget();
    // Creating the target folder is timed as part of the extraction.
    fs::create_directory(target);
    archive* reader = archive_read_new();
    archive_read_support_filter_gzip(reader);
    archive_read_support_format_tar(reader);
    archive_read_open_filename(reader, f.archive.c_str(), 64 * 1024);
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
      // Prefixing the entry's name redirects it into this round's folder. That depends on the
      // fixture's names being relative, because joining an absolute path would replace the target.
      const auto path = target / archive_entry_pathname(entry);
      archive_entry_set_pathname(entry, path.c_str());
      // Restores the stored permissions but asks for none of libarchive's optional path checks,
      // which keeps this anchor bare.
      archive_read_extract(reader, entry, ARCHIVE_EXTRACT_PERM);
    }
    archive_read_free(reader);
    state.PauseTiming();
    fs::remove_all(target);
    state.ResumeTiming();
  }
}

// Returns 0 when either benchmark did not run, for example under a filter, so the report then
// shows 0.00x. Otherwise 45 ms against 15 ms gives 3; the reporter holds both in microseconds, so
// the units cancel.
double ratio(const qvbench::RatioReporter& reporter, const std::string& ours,
             const std::string& anchor) {
  const auto a = reporter.micros.find(ours);
  const auto b = reporter.micros.find(anchor);
  if (a == reporter.micros.end() || b == reporter.micros.end() || b->second <= 0) return 0;
  return a->second / b->second;
}

}  // namespace

int main(int argc, char** argv) {
  // The archive has to exist, with its length and signature, before any benchmark body reads the
  // fixture.
  setUp();
  // These three names are also the keys main passes to ratio() below, so they must be changed
  // together.
  benchmark::RegisterBenchmark("Update/VerifyAndUnpack", BM_VerifyAndUnpack)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Anchor/Sha512", BM_Sha512)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Anchor/BareExtract", BM_BareExtract)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  // Taken after the archive has been built and before the first run, so the two readings bracket
  // the benchmarks.
  const std::string before = qvbench::loadAverage();
  qvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const std::string after = qvbench::loadAverage();
  std::printf("\narchive of %llu bytes\n", static_cast<unsigned long long>(fixture().length));
  std::printf("verify and unpack / SHA-512:       %.2fx\n",
              ratio(reporter, "Update/VerifyAndUnpack", "Anchor/Sha512"));
  std::printf("verify and unpack / bare extract:  %.2fx\n",
              ratio(reporter, "Update/VerifyAndUnpack", "Anchor/BareExtract"));
  std::printf("load average before: %s, after: %s\n", before.c_str(), after.c_str());
  return 0;
}
