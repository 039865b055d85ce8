/*
 * Tests VerifiedDownload on the real file system through a wrapper that fails chosen reads and
 * writes, with a fake host whose files, requests and deadlines a test sets and reads, a fake
 * clock, and a real Ed25519 verifier with test signing keys. The fixture keeps an old companion
 * with mode 0700 in a temporary folder, Publish puts a file with its manifest and signature on the
 * host, and Fetch runs one download through a fresh service. Each test then checks the target's
 * content and mode, the folder's names, the journal's single line and the requests made.
 */
#include "companion/verified_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "common/error.h"
#include "crypto/ed25519_verifier.h"
#include "platform/native_file_system.h"
#include "testing/fakes/ed25519_vectors.h"
#include "testing/fakes/fake_clock.h"
#include "testing/fakes/fake_file_downloader.h"
#include "testing/fakes/faulty_file_system.h"
#include "testing/fakes/temp_dir.h"
#include "testing/fakes/test_signing_key.h"

namespace ardenkeep {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Fetch is given kPath; kUrl is the address the fake host builds from it, against which request
// lists and journal lines are compared.
const std::string kPath = "/Ardenkeep/Trv_Orlin";
const std::string kUrl = "http://vendor.example/Ardenkeep/Trv_Orlin";
const std::string kBody = "#!/bin/sh\necho new companion\n";

// The file's mode bits where the platform has them; Windows has no execute bit to check.
void ExpectMode([[maybe_unused]] const std::string& path, [[maybe_unused]] unsigned mode) {
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(mode));
#endif
}

class VerifiedDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target = dir.File("Trv_Orlin");
    fakes::WriteWholeFile(target, "old companion");
    // 0700 differs from the 0755 a download sets, so ExpectUntouched tells an untouched target
    // from a replaced one.
    std::filesystem::permissions(target, std::filesystem::perms(0700));
  }
  // What the vendor publishes for a release: the file, its manifest, the manifest's signature.
  void Publish(const std::string& body, uint64_t release, const std::string& name = "Trv_Orlin") {
    const std::string manifest = fakes::ReleaseManifestText(name, release, body);
    // Replaces the whole map, so whatever a previous case removed or changed is restored.
    host.files = {
        {kPath, body}, {kPath + ".manifest", manifest}, {kPath + ".sig", key.Sign(manifest)}};
  }
  // A download as one tick of a fresh service makes it.
  bool Fetch(const std::string& public_key, uint64_t max_bytes = 1 << 20) {
    // A new service per call starts with no failure times, so one refused case never holds back
    // the next by the retry pause.
    VerifiedDownload download(host, fs, verifier, clock, releases, {public_key, max_bytes},
                              &journal);
    return download.Fetch(kPath, target);
  }
  void ExpectUntouched() {
    EXPECT_EQ(fakes::ReadWholeFile(target), "old companion");
    ExpectMode(target, 0700);
  }
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The journal holds one line saying why, and nothing else.
  void ExpectRefused(const std::string& why) {
    const std::string line = journal.str();
    EXPECT_TRUE(line.starts_with("ardenkeep: download of " + kUrl + " refused: ")) << line;
    EXPECT_NE(line.find(why), std::string::npos) << line;
    // Exactly one newline: a refusal writes one line and nothing else may be journaled.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  }

  fakes::TempDir dir;
  NativeFileSystem native;
  fakes::FaultyFileSystem fs{native};
  fakes::FakeFileDownloader host;
  Ed25519Verifier verifier;
  fakes::FakeClock clock;
  // The record is kept in the same temporary folder, which is why FolderNames lists it after a
  // success.
  InstalledReleases releases{fs, dir.File(kInstalledReleasesFileName)};
  std::ostringstream journal;
  fakes::TestSigningKey key, other_key;
  std::string target;
};

TEST_F(VerifiedDownloadTest, OnlyAFileItsSignedManifestDescribesReplacesTheExecutable) {
  struct Case {
    std::string name;
    std::function<void(std::map<std::string, std::string>& files)> change;
    std::string why;              // in the journal line
    // Left empty, Fetch is given the signing key's public key.
    std::string public_key = "";  // empty: the signing key's
  };
  const auto sign = [this](std::map<std::string, std::string>& files, const std::string& text) {
    files[kPath + ".manifest"] = text;
    files[kPath + ".sig"] = key.Sign(text);
  };
  const std::vector<Case> cases = {
      {"bad key", [](auto&) {}, "not the base64 text of a 32-byte", "bm90IGEga2V5"},
      // A placeholder key of zeros is a point of small order: a forgery would verify.
      {"zero key", [](auto& f) { f[kPath + ".sig"] = fakes::ForgedEd25519Signature(); },
       "not a usable Ed25519 key", fakes::ToBase64(std::string(32, '\0'))},
      {"other key", [](auto&) {}, "does not match", other_key.PublicKeyBase64()},
      {"missing .sig", [](auto& f) { f.erase(kPath + ".sig"); },
       "its signature " + kUrl + ".sig could not be fetched: HTTP request"},
      {"missing .manifest", [](auto& f) { f.erase(kPath + ".manifest"); },
       "its manifest " + kUrl + ".manifest could not be fetched"},
      {"wrong .sig",
       [this](auto& f) { f[kPath + ".sig"] = other_key.Sign(f[kPath + ".manifest"]); },
       "does not match"},
      {"short .sig", [](auto& f) { f[kPath + ".sig"].pop_back(); }, "not a 64-byte"},
      {"oversized .sig", [](auto& f) { f[kPath + ".sig"] += std::string(1 << 20, 'x'); },
       ".sig could not be fetched: it is longer than 64 bytes"},
      {"oversized manifest",
       [&](auto& f) { sign(f, f[kPath + ".manifest"] + std::string(1 << 20, '\n')); },
       ".manifest could not be fetched: it is longer than 1024 bytes"},
      {"manifest signed by itself, file changed", [](auto& f) { f[kPath] += "rm -rf /\n"; },
       "the file does not match the SHA-512 of its signed manifest"},
      {"manifest of another file",
       [&](auto& f) { sign(f, fakes::ReleaseManifestText("dbexpmss.dll", 1, kBody)); },
       "its manifest is for dbexpmss.dll, not Trv_Orlin"},
      {"manifest not three lines", [&](auto& f) { sign(f, "name=Trv_Orlin\n"); },
       "its manifest is not the lines name=, release= and sha512="},
      {"failed transfer", [](auto& f) { f.erase(kPath); },
       "the transfer failed: HTTP request to " + kUrl + " failed with status 404"},
      {"larger than CompanionMaxBytes", [](auto& f) { f[kPath] = std::string((1 << 20) + 1, 'x'); },
       "it is larger than CompanionMaxBytes (1048576 bytes)"},
  };
  // Each case starts from a fresh publication and an empty journal, then must leave the old
  // content and mode, no temporary and one refusal line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Publish(kBody, 1);
    c.change(host.files);
    journal.str("");
    EXPECT_FALSE(Fetch(c.public_key.empty() ? key.PublicKeyBase64() : c.public_key));
    ExpectUntouched();
    // No record file appears either: a refusal records no release.
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"Trv_Orlin"}) << "a temporary is left";
    ExpectRefused(c.why);
  }

  // Exactly CompanionMaxBytes is taken, in many pieces.
  const std::string large((1 << 20), '\x7f');
  // 1 << 20 bytes equals Fetch's default CompanionMaxBytes, so this is the largest file taken; the
  // case list shows one byte more refused.
  Publish(large, 7);
  // Cleared so the request order below is of this fetch alone.
  host.requests.clear();
  journal.str("");
  ASSERT_TRUE(Fetch(key.PublicKeyBase64()));
  EXPECT_EQ(fakes::ReadWholeFile(target), large);
  ExpectMode(target, 0755);
  EXPECT_EQ(journal.str(), "");
  // The small signed part first, so a refused release never costs the file's transfer.
  EXPECT_EQ(host.requests, (std::vector<std::string>{kUrl + ".sig", kUrl + ".manifest", kUrl}));
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{kInstalledReleasesFileName, "Trv_Orlin"}));
  // The release is the manifest's 7.
  EXPECT_EQ(fakes::ReadWholeFile(dir.File(kInstalledReleasesFileName)), "Trv_Orlin=7\n");
}

TEST_F(VerifiedDownloadTest, NoKeyOrNoHostFetchesNothing) {
  Publish(kBody, 1);
  // An empty key is refused before any request.
  EXPECT_FALSE(Fetch(""));
  ExpectRefused("no CompanionPublicKey is configured");
  // With no host the service cannot build a URL, so neither of the two fetches reached the host.
  host.host = "";
  EXPECT_FALSE(Fetch(key.PublicKeyBase64()));
  EXPECT_TRUE(host.requests.empty());
  EXPECT_NE(journal.str().find("no usable VendorHost"), std::string::npos);
}

TEST_F(VerifiedDownloadTest, AnOlderReleaseIsRefusedWithoutFetchingTheFile) {
  Publish("release 5", 5);
  // Records release 5 as installed.
  ASSERT_TRUE(Fetch(key.PublicKeyBase64()));
  const std::string installed = fakes::ReadWholeFile(target);

  // Someone on the path serves an older release, properly signed in its day.
  Publish("release 4", 4);
  host.requests.clear();
  EXPECT_FALSE(Fetch(key.PublicKeyBase64()));
  ExpectRefused("older release: release 4 is offered and release 5 was installed");
  // The release is compared once the manifest is checked, so the file itself was never requested.
  EXPECT_EQ(host.requests, (std::vector<std::string>{kUrl + ".sig", kUrl + ".manifest"}));
  EXPECT_EQ(fakes::ReadWholeFile(target), installed);

  // The same release again (the executable was lost, say) and a newer one are taken.
  Publish("release 5", 5);
  // Release 5 equals the record and is taken.
  EXPECT_TRUE(Fetch(key.PublicKeyBase64()));
  Publish("release 12", 12);
  EXPECT_TRUE(Fetch(key.PublicKeyBase64()));
  EXPECT_EQ(fakes::ReadWholeFile(target), "release 12");
  EXPECT_EQ(fakes::ReadWholeFile(dir.File(kInstalledReleasesFileName)), "Trv_Orlin=12\n");
}

TEST_F(VerifiedDownloadTest, WithoutAReadableRecordNoReleaseIsJudgedOrRecordedOverIt) {
  const std::string record = dir.File(kInstalledReleasesFileName);
  Publish(kBody, 3);
  // Three damaged records: an extra line, a release that is not a number, an empty name.
  for (const std::string content : {"Trv_Orlin=3\ngarbage\n", "Trv_Orlin=x\n", "=3\n"}) {
    fakes::WriteWholeFile(record, content);
    journal.str("");
    EXPECT_FALSE(Fetch(key.PublicKeyBase64())) << content;
    ExpectRefused("the release installed is not known: " + record + " is damaged");
    ExpectUntouched();
    // A damaged record is left exactly as it was, not rewritten.
    EXPECT_EQ(fakes::ReadWholeFile(record), content);
  }
  fakes::WriteWholeFile(record, "dbexpmss.dll=9\n");
  // A record that cannot be read is refused with its own reason.
  fs.fail_reads.insert(record);
  journal.str("");
  EXPECT_FALSE(Fetch(key.PublicKeyBase64()));
  ExpectRefused("the release installed is not known: " + record + " cannot be read");

  // Readable again: other files' releases are kept beside this one's.
  fs.fail_reads.clear();
  EXPECT_TRUE(Fetch(key.PublicKeyBase64()));
  // The other file's entry is kept beside the new one.
  EXPECT_EQ(fakes::ReadWholeFile(record), "Trv_Orlin=3\ndbexpmss.dll=9\n");
}

TEST_F(VerifiedDownloadTest, ARecordThatCannotBeWrittenKeepsTheInstallAndSaysSo) {
  const std::string record = dir.File(kInstalledReleasesFileName);
  // Only writes to the record fail; the target is still replaced.
  fs.fail_writes.insert(record);
  Publish(kBody, 3);
  EXPECT_TRUE(Fetch(key.PublicKeyBase64()));
  EXPECT_EQ(fakes::ReadWholeFile(target), kBody);
  // The journal's only line is the record warning, and Fetch still returned true.
  EXPECT_EQ(journal.str(), "ardenkeep: cannot record release 3 of Trv_Orlin in " + record + "\n");
}

TEST_F(VerifiedDownloadTest, TheWholeDownloadSharesOneTimeLimit) {
  Publish(kBody, 1);
  // One service for both fetches, so started_ is reset by each and the clock keeps advancing
  // across them.
  VerifiedDownload download(host, fs, verifier, clock, releases, {key.PublicKeyBase64(), 1 << 20},
                            &journal);
  // Each request takes 50 s of the 120 s: the file gets what the small ones left.
  host.before = [this](const std::string&) { clock.Advance(seconds(50)); };
  ASSERT_TRUE(download.Fetch(kPath, target));
  // Deadlines handed to the host: 120 s, then 120 − 50 = 70 s, then 120 − 100 = 20 s.
  EXPECT_EQ(host.deadlines, (std::vector<milliseconds>{seconds(120), seconds(70), seconds(20)}));

  // Slower still: nothing is left for the file, which is then not even asked for.
  host.before = [this](const std::string&) { clock.Advance(seconds(70)); };
  host.requests.clear();
  // At 70 s per request the manifest is still asked for with 50 s left, but the file would start
  // at 120 − 140 = −20 s, so FetchVerified never asks the host.
  ASSERT_FALSE(download.Fetch(kPath, target));
  EXPECT_EQ(host.requests, (std::vector<std::string>{kUrl + ".sig", kUrl + ".manifest"}));
  ExpectRefused("the transfer failed: not done within the download's time limit");
}

TEST_F(VerifiedDownloadTest, AFailedDownloadWaitsAnHourUnlessADirectiveAsks) {
  VerifiedDownload download(host, fs, verifier, clock, releases, {key.PublicKeyBase64(), 1 << 20},
                            &journal);
  // Nothing published: the .sig request fails and the failure time is stamped.
  EXPECT_FALSE(download.Fetch(kPath, target));  // nothing published
  const size_t tried = host.requests.size();

  Publish(kBody, 1);
  // 59 minutes is still within the hour-long pause.
  clock.Advance(minutes(59));
  journal.str("");
  EXPECT_FALSE(download.Fetch(kPath, target));
  EXPECT_EQ(host.requests.size(), tried) << "asked the host again within the hour";
  ExpectRefused("not tried again within an hour of a failed download");
  ExpectUntouched();

  // Clearing the failure times lets the next Fetch go to the host at once.
  download.RetryNow();
  EXPECT_TRUE(download.Fetch(kPath, target));

  // A success clears the pause; an hour after a failure the next tick tries by itself.
  host.files.clear();
  // Fails with nothing on the host and stamps a new failure time.
  EXPECT_FALSE(download.Fetch(kPath, target));
  Publish(kBody, 1);
  // Exactly 60 minutes later the pause is over, since Fetch waits only while less than an hour has
  // passed.
  clock.Advance(minutes(60));
  EXPECT_TRUE(download.Fetch(kPath, target));
}

TEST_F(VerifiedDownloadTest, TheTemporaryOfAKilledDownloadIsRemovedByTheNext) {
  // A leftover where a killed download's temporary would be; the successful fetch after it must
  // leave it gone.
  const std::string stale = HiddenCompanion(target, ".tmp-") + "k3x9q2";
  fakes::WriteWholeFile(stale, "half of a killed download");
  Publish(kBody, 1);
  ASSERT_TRUE(Fetch(key.PublicKeyBase64()));
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{kInstalledReleasesFileName, "Trv_Orlin"}));
}

TEST_F(VerifiedDownloadTest, ANewExecutableIsCreatedExecutable) {
  // No target at all: the replacement creates it with the executable mode.
  std::filesystem::remove(target);
  Publish(kBody, 1);
  ASSERT_TRUE(Fetch(key.PublicKeyBase64()));
  ExpectMode(target, 0755);
}

TEST_F(VerifiedDownloadTest, ATargetThatCannotBeWrittenRaisesAndLeavesNoTemporary) {
  Publish(kBody, 1);
  // Writing the target fails, which raises rather than refusing; the old file stays and no
  // temporary is left.
  fs.fail_writes.insert(target);
  EXPECT_THROW(Fetch(key.PublicKeyBase64()), ArdenkeepError);
  ExpectUntouched();
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"Trv_Orlin"});
}

}  // namespace
}  // namespace ardenkeep
