#pragma once

#include <filesystem>
#include <string_view>

#include "core/updater/http_client.h"
#include "core/updater/minisign.h"
#include "shell/self_update.h"

namespace shell::updater {

// What Updater::download and Updater::install do, for a caller that brings its own key and
// transport (the benchmarks serve plain http on the loopback interface).

// The archive of `update` streamed into a new download file beside `bundle_path`, then verified
// from that file. The file is removed again on every failure.
Result<ArchiveFile, UpdateError> download_verified_archive(
    const Update& update, const std::filesystem::path& bundle_path,
    const UpdateChunkCallback& on_chunk, const UpdateEndCallback& on_end,
    const MinisignPublicKey& key, bool require_signed_version, const Transport& transport);

// `archive` verified once more, then installed at `bundle_path` (install_bundle).
Result<void, UpdateError> install_verified_archive(const Update& update, const ArchiveFile& archive,
                                                   const std::filesystem::path& bundle_path,
                                                   std::string_view program_name,
                                                   const MinisignPublicKey& key,
                                                   bool require_signed_version);

}  // namespace shell::updater
