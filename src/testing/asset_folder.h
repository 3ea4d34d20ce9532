#pragma once
// Test executables only: a folder of page files (a test build of the web
// interface) turned into an asset table at start-up, so the window serves
// it through the very lookup, content types and policy it uses for the
// embedded table. The product never links this.
//
// load_asset_folder() reads every regular file below `folder` (links are
// not followed), compresses each as the build-time generator does (a fast
// quality: the table only lives for one run) and lists the same digests:
// every script file's, and each HTML page's inline scripts'. It fails when the folder cannot be read or has no
// index.html. The table owns its storage; keep it for as long as anything
// serves from it.
//
// Threads: call once, at start-up, before the window serves any page; the
// table is read-only afterwards and safe from any thread.

#include "assets/table.h"
#include "util/result.h"

#include <filesystem>
#include <memory>

namespace testing_hooks {

util::Result<std::shared_ptr<assets::Table const>> load_asset_folder(std::filesystem::path const& folder);

} // namespace testing_hooks
