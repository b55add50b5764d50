#include "base/3d/scene/BillboardShape.h"

#include <cstring>
#include <utility>

#include "base/misc/Md5Hash.h"

namespace billboard_shape_detail
{
std::mutex gFoldersMutex;
BillboardShape::SceneFolders gFolders;

bool startsWith(const std::string& text, const std::string& prefix)
{
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

// Windows drive and network paths as older files name them, and absolute paths of this platform.
bool isAbsoluteFileName(const std::string& name)
{
    return (name.size() >= 2 && name[1] == ':') || name.compare(0, 2, "\\\\") == 0 || (!name.empty() && name[0] == '/');
}
} // namespace billboard_shape_detail

void BillboardShape::AdsRaycastReport::onQueryBegin()
{
    // A new count forgets the previous round's hits; queries within one count add up.
    if (mCompleted == 0)
        mHit = 0;
}

void BillboardShape::AdsRaycastReport::onQueryEnd()
{
    ++mCompleted;
    if (mRecord != nullptr && mCompleted >= mRecord->expectedQueries)
    {
        mRecord->result = mHit;
        mCompleted = 0;
    }
}

bool BillboardShape::AdsRaycastReport::onRaycastHit(ScenegraphNode*, const Vector3&, float distance, const Vector3&,
                                                    int32_t, ScenegraphNode*, bool)
{
    if (distance < 3.4028235e38f)
        mHit = 1;
    // One hit tells all the test needs.
    return false;
}

void BillboardShape::AdsRegistry::add(std::unique_ptr<AdPlacementRecord> record)
{
    if (!record)
        return;
    record->registry = this;
    std::lock_guard<std::mutex> lock(mMutex);
    mRecords.push_back(std::move(record));
}

uint32_t BillboardShape::AdsRegistry::findPlacementId(uint32_t entityId) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (const auto& record : mRecords)
    {
        if (record->entityId == entityId)
            return record->placementId;
    }
    return 0;
}

std::vector<BillboardShape::AdPlacementData> BillboardShape::AdsRegistry::getRecords() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<AdPlacementData> copies;
    copies.reserve(mRecords.size());
    for (const auto& record : mRecords)
        copies.push_back(static_cast<const AdPlacementData&>(*record));
    return copies;
}

void BillboardShape::AdsRegistry::clear()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mRecords.clear();
}

BillboardShape::AdsRegistry& BillboardShape::getAdsRegistry()
{
    static AdsRegistry* registry = new AdsRegistry();
    return *registry;
}

void BillboardShape::setSceneFolders(const SceneFolders& folders)
{
    std::lock_guard<std::mutex> lock(billboard_shape_detail::gFoldersMutex);
    billboard_shape_detail::gFolders = folders;
}

BillboardShape::SceneFolders BillboardShape::getSceneFolders()
{
    std::lock_guard<std::mutex> lock(billboard_shape_detail::gFoldersMutex);
    return billboard_shape_detail::gFolders;
}

void BillboardShape::computeSceneKey(const char* fileName, const SceneFolders& folders, uint8_t* outKey)
{
    using namespace billboard_shape_detail;
    const std::string name = fileName != nullptr ? fileName : "";
    const char* label = "$game$";
    size_t skip = 0;
    if (isAbsoluteFileName(name))
    {
        if (startsWith(name, folders.profileDlcFolder))
        {
            label = "$dlc$";
            skip = folders.profileDlcFolder.size();
        }
        else if (startsWith(name, folders.dataDlcFolder))
        {
            label = "$dlc$";
            skip = folders.dataDlcFolder.size();
        }
        else if (startsWith(name, folders.dataRootPath))
        {
            skip = folders.dataRootPath.size();
        }
        else if (startsWith(name, folders.modsFolder))
        {
            label = "$mod$";
            skip = folders.modsFolder.size();
        }
    }
    Md5Hash hash;
    hash.update(label, std::strlen(label));
    hash.update(name.data() + skip, name.size() - skip);
    hash.final(outKey);
}
