// Every body the app reads from the account server, the dashboard and GitHub,
// on arbitrary bytes: each reader returns what it found and never throws.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/core/account/ServerAnswers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto upload = app::readUploadAnswer(body);
  if (upload.rejected.size() > size) std::abort();
  app::readAccountEmail(body);
  app::readNameError(body);
  app::readTodayTotals(body);
  app::readLatestDownload(body);
  app::readGitHubRelease(body);
  return 0;
}
