#ifndef QARN_TOOLBOX_KERNEL_VNONCOPYABLE_H
#define QARN_TOOLBOX_KERNEL_VNONCOPYABLE_H

namespace qarn {

// Base of classes whose objects must never be copied or assigned (they own what they point to,
// or others keep pointers into them). The parameter keeps two such bases of one object distinct.
template <class T>
class VNonCopyable {
public:
    VNonCopyable(const VNonCopyable&) = delete;
    VNonCopyable& operator=(const VNonCopyable&) = delete;

protected:
    VNonCopyable() = default;
    ~VNonCopyable() = default;
};

}  // namespace qarn

#endif
