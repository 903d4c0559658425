// The helpers every suite shares (tests/common), under the names the updater tests use.
#pragma once

#include "test_support/files.h"
#include "test_support/loopback_server.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace fw::updater::testing {

using kestrion::test_support::BackgroundProcess;
using kestrion::test_support::LoopbackServer;
using kestrion::test_support::make_certificate;
using kestrion::test_support::read_text;
using kestrion::test_support::run_process;
using kestrion::test_support::TempDir;
using kestrion::test_support::TestCertificate;
using kestrion::test_support::write_bytes;

}  // namespace fw::updater::testing
