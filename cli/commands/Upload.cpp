#include "cli/commands/Upload.hpp"

#include <chrono>
#include <ostream>

#include "cli/Debug.hpp"
#include "cli/Options.hpp"
#include "cli/store/DB.hpp"
#include "cli/store/Uploads.hpp"
#include "cli/upload/Config.hpp"
#include "cli/upload/Context.hpp"
#include "cli/upload/Http.hpp"
#include "cli/upload/Uploader.hpp"

namespace cli {

int Upload(const Args& args, Io& io) {
  bool loop = false, verbose = false;
  Options options("upload:", "usage: vanto-cli upload [options]");
  options.addBool("loop", &loop, "keep uploading every minute (default: one batch and exit)");
  options.addBool("v", &verbose, "print what was sent");
  if (auto status = parseCommandLine(options, args, io.out, io.err)) return *status;

  upload::Config cfg;
  std::string err;
  if (!upload::LoadConfig(&cfg, &err)) return fail(io.err, "upload:", err);
  auto db = store::DB::OpenRW(io.err, &err);
  if (!db) return fail(io.err, "upload:", err);

  upload::Context ctx;
  upload::CancelOnSignals cancelOnSignals(ctx);
  upload::HttpClient http(std::chrono::seconds(30));
  upload::Uploader uploader(*db, cfg, http);

  if (loop) {
    uploader.Run(ctx, std::chrono::minutes(1));
    db->Close();
    return 0;
  }
  int sent = 0;
  if (!uploader.Flush(ctx, &sent, &err)) return fail(io.err, "upload:", err);
  if (verbose || debugRequested()) {
    int64_t queued = store::PendingCount(*db, &err);
    io.err << "upload: " << sent << " row(s) sent to " << cfg.ServerURL << " (" << cfg.ServerFrom
           << "), " << (queued < 0 ? 0 : queued) << " still queued\n";
  }
  return 0;
}

}  // namespace cli
