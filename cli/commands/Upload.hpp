#pragma once
// `vanto-cli upload [--loop] [-v]`: sends waiting rows to the account server
// without the app, one batch and exit, or once a minute until SIGINT/SIGTERM.
// Rows are marked exactly as the app marks them, so both can drain one table.
//
// It runs in its own program, vanto-cli-upload, which vanto-cli starts in its
// place: libcurl and the thirty-odd libraries it loads have no static builds,
// and linking them into vanto-cli would cost `beat`, started on every shell
// prompt, about 40 ms of loading each time. vanto-cli hands `upload` over with
// its arguments alone (see HandOver.hpp).

#include "cli/Io.hpp"

namespace cli {

int Upload(const Args& args, Io& io);

}  // namespace cli
