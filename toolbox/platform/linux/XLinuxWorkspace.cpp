#include "toolbox/platform/linux/XLinuxWorkspace.h"

#include <cerrno>

#include <gio/gio.h>

#include "toolbox/platform/linux/XLinuxFiles_p.h"

namespace qarn {

using linuxfiles::PosixError;

namespace {

// The one place where a GIO error becomes a toolbox code; the error is freed.
VError TakeGError(GError* error)
{
    if (error == nullptr)
        return VE_OK;
    int number = EIO;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_NOT_FOUND: number = ENOENT; break;
            case G_IO_ERROR_EXISTS: number = EEXIST; break;
            case G_IO_ERROR_IS_DIRECTORY: number = EISDIR; break;
            case G_IO_ERROR_NOT_DIRECTORY: number = ENOTDIR; break;
            case G_IO_ERROR_NOT_EMPTY: number = ENOTEMPTY; break;
            case G_IO_ERROR_FILENAME_TOO_LONG: number = ENAMETOOLONG; break;
            case G_IO_ERROR_INVALID_FILENAME: number = EINVAL; break;
            case G_IO_ERROR_TOO_MANY_LINKS: number = ELOOP; break;
            case G_IO_ERROR_NO_SPACE: number = ENOSPC; break;
            case G_IO_ERROR_INVALID_ARGUMENT: number = EINVAL; break;
            case G_IO_ERROR_PERMISSION_DENIED: number = EACCES; break;
            case G_IO_ERROR_NOT_SUPPORTED: number = ENOTSUP; break;
            case G_IO_ERROR_NOT_MOUNTED: number = ENODEV; break;
            case G_IO_ERROR_CANCELLED: number = ECANCELED; break;
            case G_IO_ERROR_READ_ONLY: number = EROFS; break;
            case G_IO_ERROR_TIMED_OUT: number = ETIMEDOUT; break;
            case G_IO_ERROR_BUSY: number = EBUSY; break;
            case G_IO_ERROR_WOULD_BLOCK: number = EAGAIN; break;
            case G_IO_ERROR_HOST_NOT_FOUND: number = EHOSTUNREACH; break;
            case G_IO_ERROR_NOT_REGULAR_FILE: number = EINVAL; break;
            case G_IO_ERROR_NOT_SYMBOLIC_LINK: number = EINVAL; break;
            case G_IO_ERROR_CANT_CREATE_BACKUP: number = EIO; break;
            default: number = EIO; break;
        }
    } else if (error->domain == G_DBUS_ERROR) {
        // No session bus, or nobody on it who offers the service.
        number = ENOTSUP;
    }
    g_error_free(error);
    return PosixError(number);
}

// GIO objects are released when they go out of scope.
template <class T>
struct GObjectRef {
    explicit GObjectRef(T* object) : fObject(object) {}
    ~GObjectRef()
    {
        if (fObject != nullptr)
            g_object_unref(fObject);
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    T* fObject;
};

}  // namespace

VError XLinuxWorkspace::MoveToTrash(const std::string& posixPath)
{
    GObjectRef<GFile> file(g_file_new_for_path(posixPath.c_str()));
    GError* error = nullptr;
    if (g_file_trash(file.fObject, nullptr, &error))
        return VE_OK;
    return TakeGError(error);
}

VError XLinuxWorkspace::OpenWithDefaultApplication(const std::string& posixPath)
{
    GObjectRef<GFile> file(g_file_new_for_path(posixPath.c_str()));
    gchar* uri = g_file_get_uri(file.fObject);
    GError* error = nullptr;
    gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    return launched ? VE_OK : TakeGError(error);
}

VError XLinuxWorkspace::Reveal(const std::string& posixPath)
{
    GError* error = nullptr;
    GObjectRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (bus.fObject == nullptr) {
        if (error != nullptr)
            g_error_free(error);
        return PosixError(ENOTSUP);
    }
    GObjectRef<GFile> file(g_file_new_for_path(posixPath.c_str()));
    gchar* uri = g_file_get_uri(file.fObject);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri);
    g_free(uri);
    GVariant* reply = g_dbus_connection_call_sync(
        bus.fObject, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply == nullptr)
        return TakeGError(error);
    g_variant_unref(reply);
    return VE_OK;
}

}  // namespace qarn
