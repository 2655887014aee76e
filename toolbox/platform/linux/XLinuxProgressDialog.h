#ifndef QARN_TOOLBOX_PLATFORM_LINUX_XLINUXPROGRESSDIALOG_H
#define QARN_TOOLBOX_PLATFORM_LINUX_XLINUXPROGRESSDIALOG_H

#include <string>

#include "toolbox/kernel/Types.h"

namespace qarn {

// A desktop progress dialog without a cancel button (zenity --progress), fed percentages through
// a pipe. A dialog that fails, quits or is missing only means that nothing is shown: writing to
// it never blocks and never raises SIGPIPE. Used by one thread, which must not expect SIGPIPE:
// the signal stays blocked for it once a dialog was opened.
class XLinuxProgressDialog {
public:
    XLinuxProgressDialog() = default;
    XLinuxProgressDialog(const XLinuxProgressDialog&) = delete;
    XLinuxProgressDialog& operator=(const XLinuxProgressDialog&) = delete;
    // Closes the dialog as Close does.
    ~XLinuxProgressDialog();

    // Whether a dialog can be shown here: by the alert's rule, a desktop session and the
    // program on PATH.
    static bool IsAvailable();

    // Shows the dialog, with title on its frame and text above its bar (both shown as they are),
    // at 0%; false when it could not be started.
    bool Open(const std::string& title, const std::string& text);
    // Moves the bar to percent (0 to 100); false once the dialog no longer reads.
    bool SetPercent(int32 percent);
    // Moves the bar to 100%, which closes the dialog, and gives it graceMs to go before ending it.
    void Close(uint32 graceMs);

private:
    int fInput = -1;
    int32 fPid = -1;
    int32 fShown = -1;
};

}  // namespace qarn

#endif
