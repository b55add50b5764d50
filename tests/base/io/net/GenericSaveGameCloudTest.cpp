// The savegame store's device paths against a device of the test, and the packed slot blob.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/io/net/GenericSaveGameUtil.h"
#include "support/TestUtil.h"

namespace
{
// Answers at once where the interface answers at once; listings and downloads wait for the test.
class TestDevice : public ICloudDevice
{
public:
    uint32_t getUploadState(uint64_t, const char*) override { return 2; }
    int32_t listFiles(uint64_t container, uint64_t& requestHandle, CloudRequest* request) override
    {
        lastContainer = container;
        requestHandle = 11;
        pending = request;
        return 0;
    }
    int32_t downloadFile(uint64_t, const char* fileName, uint64_t& requestHandle, CloudRequest* request) override
    {
        downloaded = fileName;
        requestHandle = 12;
        pending = request;
        return 0;
    }
    int32_t uploadFile(uint64_t, const char* fileName, const uint8_t* data, uint32_t size,
                       const char* metadata) override
    {
        if (uploadResult != 0)
            return uploadResult;
        files[fileName] = std::vector<uint8_t>(data, data + size);
        metadataOf[fileName] = metadata;
        return 0;
    }
    int32_t keepLocalVersion(uint64_t, const char* fileName) override
    {
        calls += std::string("keepLocal(") + fileName + ") ";
        return keepResult;
    }
    int32_t keepRemoteVersion(uint64_t, const char* fileName, std::string& outMetadata) override
    {
        calls += std::string("keepRemote(") + fileName + ") ";
        outMetadata = "remote";
        return keepResult;
    }
    int32_t fetchOtherVersion(uint64_t, const char*, std::string& outMetadata, std::vector<uint8_t>& outData) override
    {
        outMetadata = "other";
        outData = {1, 2, 3};
        return fetchResult;
    }
    bool hasProgress() override { return true; }
    float getProgress(uint64_t, uint64_t requestHandle) override { return float(requestHandle); }
    void cancel(uint64_t, uint64_t requestHandle) override { cancelled.push_back(requestHandle); }

    CloudRequest* pending = nullptr;
    uint64_t lastContainer = 0;
    std::string downloaded;
    std::string calls;
    std::vector<uint64_t> cancelled;
    std::map<std::string, std::vector<uint8_t>> files;
    std::map<std::string, std::string> metadataOf;
    int32_t uploadResult = 0;
    int32_t keepResult = 0;
    int32_t fetchResult = 0;
};

struct Completions
{
    static void record(void* userData, uint32_t code, const char* text)
    {
        auto* self = static_cast<Completions*>(userData);
        self->codes.push_back(code);
        self->texts.push_back(text != nullptr ? text : "<none>");
    }
    std::vector<uint32_t> codes;
    std::vector<std::string> texts;
};

class CloudSaveGames : public ::testing::Test
{
protected:
    CloudSaveGames()
    {
        store.init(dir.file("") + "/", "");
        store.setCloudDevice(&device, 42);
    }

    testutil::TempDir dir;
    GenericSaveGameUtil store;
    TestDevice device;
    Completions done;
};

std::vector<uint8_t> blobOfPayload(const std::vector<uint8_t>& payload)
{
    uLongf size = compressBound(payload.size());
    std::vector<uint8_t> blob(8 + size);
    std::memcpy(blob.data(), "QSSG", 4);
    const uint32_t u = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        blob[4 + i] = uint8_t(u >> (8 * i));
    compress2(blob.data() + 8, &size, payload.data(), payload.size(), 9);
    blob.resize(8 + size);
    return blob;
}
} // namespace

TEST_F(CloudSaveGames, ListUpdateTakesTheSlotsTheDeviceNames)
{
    store.startListUpdate(&Completions::record, &done);
    EXPECT_EQ(store.getState(), GenericSaveGameUtil::STATE_UPDATING_LIST);
    EXPECT_EQ(device.lastContainer, 42u);
    ASSERT_NE(device.pending, nullptr);
    // Busy: a second update is refused at once.
    Completions refused;
    store.startListUpdate(&Completions::record, &refused);
    EXPECT_EQ(refused.codes, std::vector<uint32_t>{GenericSaveGameUtil::ERROR_OPERATION_IN_PROGRESS});
    store.cancelListUpdate();
    EXPECT_EQ(device.cancelled, std::vector<uint64_t>{11});

    std::vector<ICloudDevice::FileEntry> entries = {{"file_3", "m3", nullptr, false}, {"file_x", "mx", nullptr, false}};
    store.getCloudCallbacks().onListUpdated(entries, ICloudDevice::KIND_SUCCESS, device.pending);
    ASSERT_EQ(store.getList().size(), 1u);
    EXPECT_EQ(store.getList()[0].index, 3u);
    EXPECT_EQ(store.getList()[0].summary, "m3");
    EXPECT_EQ(done.codes, std::vector<uint32_t>{GenericSaveGameUtil::ERROR_OK});
    EXPECT_EQ(store.getState(), GenericSaveGameUtil::STATE_IDLE);
    EXPECT_EQ(store.getUploadState(3), ICloudDevice::UPLOADING);
}

TEST_F(CloudSaveGames, WriteThenReadGoesThroughTheStagingFolder)
{
    std::string folder;
    ASSERT_EQ(store.writeSavegameStart(4, folder), GenericSaveGameUtil::ERROR_OK);
    EXPECT_EQ(folder, store.getStagingFolder());
    ASSERT_TRUE(testutil::writeFileBytes(folder + "/game.xml", "<game/>"));
    EXPECT_EQ(store.finishWriteSavegame("summary"), GenericSaveGameUtil::ERROR_OK);
    EXPECT_FALSE(std::filesystem::exists(folder));
    ASSERT_EQ(device.files.count("file_4"), 1u);
    EXPECT_EQ(device.metadataOf["file_4"], "summary");
    EXPECT_EQ(store.findEntry(4)->summary, "summary");

    store.readSavegameStart(4, &Completions::record, &done);
    EXPECT_EQ(store.getState(), GenericSaveGameUtil::STATE_CLOUD_READ);
    EXPECT_EQ(device.downloaded, "file_4");
    EXPECT_EQ(store.getReadProgress(), 12.0f);
    const std::vector<uint8_t> blob = device.files["file_4"];
    store.getCloudCallbacks().onFileDownloaded({"file_4", "summary", nullptr, false}, blob.data(),
                                               uint32_t(blob.size()), ICloudDevice::KIND_SUCCESS, device.pending);
    EXPECT_EQ(done.codes, std::vector<uint32_t>{GenericSaveGameUtil::ERROR_OK});
    EXPECT_EQ(done.texts[0], store.getStagingFolder());
    EXPECT_EQ(store.getState(), GenericSaveGameUtil::STATE_READ_READY);
    EXPECT_EQ(testutil::readFileBytes(store.getStagingFolder() + "/game.xml"), "<game/>");
    EXPECT_EQ(store.finishReadSavegame(), GenericSaveGameUtil::ERROR_OK);
    EXPECT_FALSE(std::filesystem::exists(store.getStagingFolder()));

    // A failed upload fails the write; the store is idle again.
    ASSERT_EQ(store.writeSavegameStart(5, folder), GenericSaveGameUtil::ERROR_OK);
    device.uploadResult = 1;
    EXPECT_EQ(store.finishWriteSavegame("five"), GenericSaveGameUtil::ERROR_SAVE_FAILED);
    EXPECT_EQ(store.findEntry(5), nullptr);
    EXPECT_EQ(store.getState(), GenericSaveGameUtil::STATE_IDLE);
}

TEST_F(CloudSaveGames, ADownloadInConflictCompletesWith12AndKeepsTheSettledRecord)
{
    store.readSavegameStart(3, &Completions::record, &done);
    store.getCloudCallbacks().onFileDownloaded({"file_3", "local", "remote", true}, nullptr, 0,
                                               ICloudDevice::KIND_CONFLICT, device.pending);
    EXPECT_EQ(done.codes, std::vector<uint32_t>{GenericSaveGameUtil::ERROR_CLOUD_CONFLICT});
    EXPECT_EQ(store.getState(), GenericSaveGameUtil::STATE_IDLE);
    const GenericSaveGameUtil::Entry* entry = store.findEntry(3);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->summary, "local");
    EXPECT_EQ(entry->conflictedFile, std::optional<std::string>("remote"));
    EXPECT_TRUE(entry->softConflicted);
    EXPECT_EQ(device.calls, "");

    // Keep-local drops the other version and the conflict.
    EXPECT_EQ(store.resolveConflict(3, GenericSaveGameUtil::KEEP_LOCAL), GenericSaveGameUtil::ERROR_OK);
    entry = store.findEntry(3);
    EXPECT_EQ(entry->conflictedFile, std::nullopt);
    EXPECT_FALSE(entry->softConflicted);
    EXPECT_EQ(entry->summary, "local");
    EXPECT_EQ(device.calls, "keepLocal(file_3) ");
}

TEST_F(CloudSaveGames, AutomaticSettlement)
{
    struct Case
    {
        ICloudDevice::FileEntry entry;
        int32_t keepResult;
        const char* calls;
        const char* metadata;
        std::optional<std::string> remote;
        bool conflict;
    };
    const Case cases[] = {
        {{"file_1", "l", nullptr, true}, 0, "", "l", std::nullopt, true},
        // The remote version's metadata is the entry's; the text the device returns goes unused.
        {{"file_1", "", "r", false}, 0, "keepRemote(file_1) ", "r", std::nullopt, false},
        {{"file_1", "", "r", false}, 1, "keepRemote(file_1) ", "", std::string("r"), false},
        {{"file_1", "l", "", false}, 0, "keepLocal(file_1) ", "l", std::nullopt, false},
        {{"file_1", "l", "r", false}, 0, "", "l", std::string("r"), false},
        {{"file_1", "l", "", true}, 0, "keepRemote(file_1) ", "", std::nullopt, false},
        {{"file_1", "l", "r", true}, 0, "", "l", std::string("r"), true},
    };
    for (const Case& c : cases)
    {
        device.calls.clear();
        device.keepResult = c.keepResult;
        store.clearList();
        store.readSavegameStart(1, nullptr, nullptr);
        store.getCloudCallbacks().onFileDownloaded(c.entry, nullptr, 0, ICloudDevice::KIND_CONFLICT, device.pending);
        EXPECT_EQ(device.calls, c.calls);
        const GenericSaveGameUtil::Entry* entry = store.findEntry(1);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->summary, c.metadata);
        EXPECT_EQ(entry->conflictedFile, c.remote);
        EXPECT_EQ(entry->softConflicted, c.conflict);
    }
    device.keepResult = 0;
}

TEST_F(CloudSaveGames, RemoteChangesReportOrWaitWhileBusy)
{
    struct Report
    {
        static void record(void* context, uint32_t code, const char* slot)
        {
            static_cast<std::vector<std::string>*>(context)->push_back(std::to_string(code) + ":" + slot);
        }
    };
    std::vector<std::string> reports;
    // Without a registered callback nothing happens.
    store.getCloudCallbacks().onRemoteFileChanged({"file_3", "a", "b", true}, ICloudDevice::KIND_QUOTA_EXCEEDED);
    store.setCloudErrorCallback(&Report::record, &reports);

    store.readSavegameStart(3, &Completions::record, &done);
    store.getCloudCallbacks().onRemoteFileChanged({"file_3", "a", "b", true}, ICloudDevice::KIND_QUOTA_EXCEEDED);
    EXPECT_TRUE(reports.empty());
    ASSERT_EQ(store.getPendingRemoteEvents().size(), 1u);
    EXPECT_EQ(store.getPendingRemoteEvents()[0].kind, ICloudDevice::KIND_QUOTA_EXCEEDED);
    EXPECT_EQ(store.getPendingRemoteEvents()[0].slot, 3u);
    store.getCloudCallbacks().onFileDownloaded({"file_3", "a", nullptr, false}, nullptr, 0, 7, device.pending);
    EXPECT_EQ(done.codes, std::vector<uint32_t>{GenericSaveGameUtil::ERROR_LOAD_FAILED});

    store.getCloudCallbacks().onRemoteFileChanged({"file_3", "a", "b", true}, ICloudDevice::KIND_QUOTA_EXCEEDED);
    // A conflict that settles on its own is not reported; one that stays is.
    store.getCloudCallbacks().onRemoteFileChanged({"file_4", "", "b", false}, ICloudDevice::KIND_CONFLICT);
    store.getCloudCallbacks().onRemoteFileChanged({"file_5", "a", "b", true}, ICloudDevice::KIND_CONFLICT);
    store.getCloudCallbacks().onRemoteFileChanged({"file_6", "a", "b", true}, 1);
    EXPECT_EQ(reports, (std::vector<std::string>{"14:3", "12:5"}));
    EXPECT_EQ(store.findEntry(4)->summary, "b");
}

TEST_F(CloudSaveGames, ResolvingConflicts)
{
    uint32_t answered = 0;
    // Keep both copies the other version to the lowest free slot, then keeps the remote one.
    store.setSlotInfo(1, std::string("one"), std::string("r"), true);
    store.setSlotInfo(3, std::string("three"), std::nullopt, false);
    EXPECT_EQ(store.resolveConflict(1, GenericSaveGameUtil::KEEP_BOTH, &answered), GenericSaveGameUtil::ERROR_OK);
    EXPECT_EQ(answered, 2u);
    EXPECT_EQ(device.files["file_2"], (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(store.findEntry(2)->summary, "other");
    EXPECT_EQ(store.findEntry(1)->summary, "remote");
    EXPECT_EQ(store.findEntry(1)->conflictedFile, std::nullopt);

    device.fetchResult = 3;
    EXPECT_EQ(store.resolveConflict(1, GenericSaveGameUtil::KEEP_BOTH), GenericSaveGameUtil::ERROR_QUOTA_EXCEEDED);
    device.fetchResult = 2;
    EXPECT_EQ(store.resolveConflict(1, GenericSaveGameUtil::KEEP_BOTH), GenericSaveGameUtil::ERROR_CLOUD_CONFLICT);
    device.fetchResult = 0;
    for (uint32_t slot = 1; slot <= 30; ++slot)
        store.setSlotInfo(slot, std::string("s"), std::nullopt, false);
    EXPECT_EQ(store.resolveConflict(1, GenericSaveGameUtil::KEEP_BOTH), GenericSaveGameUtil::ERROR_RESOLVE_FAILED);
    device.keepResult = 1;
    EXPECT_EQ(store.resolveConflict(1, GenericSaveGameUtil::KEEP_REMOTE), GenericSaveGameUtil::ERROR_RESOLVE_FAILED);

    store.setCloudDevice(nullptr, 0);
    EXPECT_EQ(store.resolveConflict(1, GenericSaveGameUtil::KEEP_LOCAL), GenericSaveGameUtil::ERROR_RESOLVE_FAILED);
}

TEST(SaveGamePacking, PacksTheFilesOfAFolderAndUnpacksThemByteForByte)
{
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.path() / "source" / "sub");
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "source" / "x", std::string("\x01\x02\0\x04\x05", 5)));
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "source" / "yy", "z"));
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "source" / "sub" / "inner", "inner"));
    std::vector<uint8_t> blob;
    ASSERT_TRUE(GenericSaveGameUtil::packFolder(dir.file("source").c_str(), blob));
    ASSERT_GE(blob.size(), 8u);
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "QSSG");
    EXPECT_EQ(blob[4] | blob[5] << 8 | blob[6] << 16 | blob[7] << 24, 40);

    std::filesystem::create_directories(dir.path() / "target");
    ASSERT_TRUE(GenericSaveGameUtil::unpackFolder(dir.file("target").c_str(), blob.data(), uint32_t(blob.size())));
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "target" / "x"), std::string("\x01\x02\0\x04\x05", 5));
    EXPECT_EQ(testutil::readFileBytes(dir.path() / "target" / "yy"), "z");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "target" / "sub"));
}

TEST(SaveGamePacking, DamagedBlobsAndUnsafeNamesDoNotUnpack)
{
    testutil::TempDir dir;
    std::filesystem::create_directories(dir.path() / "target");
    const std::string target = dir.file("target");
    const uint8_t shortBlob[7] = {'Q', 'S', 'S', 'G', 1, 0, 0};
    EXPECT_FALSE(GenericSaveGameUtil::unpackFolder(target.c_str(), shortBlob, 7));
    const uint8_t wrongMagic[12] = {'Q', 'S', 'S', 'X', 4, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(GenericSaveGameUtil::unpackFolder(target.c_str(), wrongMagic, 12));
    // A size that cannot be allocated fails instead of ending the program.
    const uint8_t hugeSize[12] = {'Q', 'S', 'S', 'G', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_FALSE(GenericSaveGameUtil::unpackFolder(target.c_str(), hugeSize, 12));

    // One entry named "..": count 1, name length 2, "..\0\0", data size 3, "abc\0".
    const std::vector<uint8_t> escaping = {1, 0, 0, 0, 2, 0, 0, 0, '.', '.', 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0};
    std::vector<uint8_t> blob = blobOfPayload(escaping);
    EXPECT_FALSE(GenericSaveGameUtil::unpackFolder(target.c_str(), blob.data(), uint32_t(blob.size())));
    // A name with a slash, and an entry whose data runs past the payload.
    const std::vector<uint8_t> slashed = {1, 0, 0, 0, 3, 0, 0, 0, 'a', '/', 'b', 0, 1, 0, 0, 0, 'z', 0, 0, 0};
    blob = blobOfPayload(slashed);
    EXPECT_FALSE(GenericSaveGameUtil::unpackFolder(target.c_str(), blob.data(), uint32_t(blob.size())));
    const std::vector<uint8_t> overrun = {1, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 9, 0, 0, 0, 'z', 0, 0, 0};
    blob = blobOfPayload(overrun);
    EXPECT_FALSE(GenericSaveGameUtil::unpackFolder(target.c_str(), blob.data(), uint32_t(blob.size())));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "target"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}
