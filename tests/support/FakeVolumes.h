#pragma once

// Mounted volumes as a test mounts them: folders under a temporary mount
// root, each with the flags the test gives it (none: unreadable). mount()
// and unmount() announce the change as the mount table would.

#include "platform/VolumeSource.h"

#include <map>

namespace dicomtest {

class FakeVolumes final : public VolumeSource
{
public:
    std::vector<MountedVolume> mountedVolumes() const override
    {
        std::vector<MountedVolume> list;
        for (const auto &[root, flags] : volumes)
            list.push_back({root, flags});
        return list;
    }
    std::optional<VolumeFlags> flags(const QString &root) const override
    {
        const auto found = volumes.find(root);
        return found == volumes.end() ? std::nullopt : found->second;
    }
    void mount(const QString &root, std::optional<VolumeFlags> flags)
    {
        volumes[root] = flags;
        Q_EMIT mounted(root);
    }
    void unmount(const QString &root)
    {
        volumes.erase(root);
        Q_EMIT unmounted(root);
    }

    std::map<QString, std::optional<VolumeFlags>> volumes;
};

} // namespace dicomtest
