#ifndef QARN_TOOLBOX_SYSTEM_VSLEEPNOTIFIER_H
#define QARN_TOOLBOX_SYSTEM_VSLEEPNOTIFIER_H

namespace qarn {

// Tells about the machine going to sleep and waking; on Linux it watches nothing.
class VSleepNotifier {
public:
    VSleepNotifier() = default;
    VSleepNotifier(const VSleepNotifier&) = delete;
    VSleepNotifier& operator=(const VSleepNotifier&) = delete;

    bool Init() { return true; }
};

}  // namespace qarn

#endif
