/*
 * Hands trash, open and reveal requests to the desktop through GIO, called by way of a table of
 * function pointers. Each public method first asks GetGIO for that table, which is filled on the
 * first request, and returns MissingGIO's code when there is none. Paths become GFile objects, and
 * URIs where the service wants them. Failures reported as a GError pass through TakeGError, which
 * turns them into an errno value and then a VError; GObjectRef releases the objects on every
 * return path.
 */
#include "toolbox/platform/linux/XLinuxWorkspace.h"

#include <cerrno>
#include <mutex>
#include <string>

#include <gio/gio.h>

#include "toolbox/platform/linux/XLinuxFiles_p.h"
#include "toolbox/platform/posix/XPosixSharedLibrary.h"

namespace qarn {

using linuxfiles::PosixError;

namespace {

// GIO and the GLib it stands on are loaded when a desktop service is first asked for, not with
// the program: they are a dozen libraries, and most runs never trash or open anything.
struct GIOFunctions {
    // decltype does not evaluate its operand, so the headers supply exact signatures without
    // making the program link against the libraries.
    decltype(&g_io_error_quark) ioErrorQuark;
    decltype(&g_dbus_error_quark) dbusErrorQuark;
    decltype(&g_error_free) errorFree;
    decltype(&g_free) free;
    decltype(&g_object_unref) objectUnref;
    decltype(&g_file_new_for_path) fileNewForPath;
    decltype(&g_file_get_uri) fileGetURI;
    decltype(&g_file_trash) fileTrash;
    decltype(&g_app_info_launch_default_for_uri) launchDefaultForURI;
    decltype(&g_bus_get_sync) busGetSync;
    decltype(&g_variant_builder_init) variantBuilderInit;
    decltype(&g_variant_builder_add) variantBuilderAdd;
    decltype(&g_variant_new) variantNew;
    decltype(&g_variant_unref) variantUnref;
    decltype(&g_dbus_connection_call_sync) dbusConnectionCallSync;
};

// The symbol is cast to whatever type the member has, so the compiler cannot notice a name paired
// with the wrong member. The error text is dropped; callers learn only whether the symbol was
// found.
template <class Function>
bool Find(void* library, const char* name, Function& outFunction)
{
    std::string error;
    outFunction = reinterpret_cast<Function>(XPosixSharedLibrary::FindSymbol(library, name, error));
    return outFunction != nullptr;
}

// The chain stops at the first missing symbol and leaves the rest of the table null. GetGIO then
// withholds the whole table, so its users need not test single pointers.
bool LoadGIO(GIOFunctions& gio)
{
    std::string error;
    void* library = XPosixSharedLibrary::Load("libgio-2.0.so.0", error);
    if (library == nullptr)
        return false;
    // The library's own dependencies (GLib, GObject) answer for their symbols through it.
    return Find(library, "g_io_error_quark", gio.ioErrorQuark) &&
           Find(library, "g_dbus_error_quark", gio.dbusErrorQuark) && Find(library, "g_error_free", gio.errorFree) &&
           Find(library, "g_free", gio.free) && Find(library, "g_object_unref", gio.objectUnref) &&
           Find(library, "g_file_new_for_path", gio.fileNewForPath) &&
           Find(library, "g_file_get_uri", gio.fileGetURI) && Find(library, "g_file_trash", gio.fileTrash) &&
           Find(library, "g_app_info_launch_default_for_uri", gio.launchDefaultForURI) &&
           Find(library, "g_bus_get_sync", gio.busGetSync) &&
           Find(library, "g_variant_builder_init", gio.variantBuilderInit) &&
           Find(library, "g_variant_builder_add", gio.variantBuilderAdd) &&
           Find(library, "g_variant_new", gio.variantNew) && Find(library, "g_variant_unref", gio.variantUnref) &&
           Find(library, "g_dbus_connection_call_sync", gio.dbusConnectionCallSync);
}

// GIO's functions, or null when the library cannot be loaded: the services then fail with
// ELIBACC ("cannot access a needed shared library").
const GIOFunctions* GetGIO()
{
    // sGIO must be declared before sLoaded, whose initializer fills it. Initialization of local
    // statics runs once even with several threads, and a failed load is remembered too: it is not
    // tried again in this process.
    static GIOFunctions sGIO;
    static const bool sLoaded = LoadGIO(sGIO);
    return sLoaded ? &sGIO : nullptr;
}

VError MissingGIO()
{
    return PosixError(ELIBACC);
}

// The one place where a GIO error becomes a toolbox code; the error is freed.
VError TakeGError(const GIOFunctions& gio, GError* error)
{
    if (error == nullptr)
        return VE_OK;
    // EIO remains the answer for an error from any domain not tested below.
    int number = EIO;
    // Codes are numbered separately in each domain, so the domain is compared before the code is
    // read. Domains are quarks, numbers assigned at run time, and therefore have to be asked for
    // by a call.
    if (error->domain == gio.ioErrorQuark()) {
        // The mapping is not reversible: an invalid filename, an invalid argument, a non-regular
        // file and a non-symbolic link all become EINVAL.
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
    } else if (error->domain == gio.dbusErrorQuark()) {
        // No session bus, or nobody on it who offers the service.
        number = ENOTSUP;
    }
    // Freed only now, because the domain and the code above are read from it.
    gio.errorFree(error);
    return PosixError(number);
}

// GIO objects are released when they go out of scope.
template <class T>
struct GObjectRef {
    // Takes over the caller's reference without adding one; a null object is allowed and is not
    // released.
    GObjectRef(const GIOFunctions& gio, T* object) : fGIO(gio), fObject(object) {}
    ~GObjectRef()
    {
        if (fObject != nullptr)
            fGIO.objectUnref(fObject);
    }
    // A copy would release the same reference a second time.
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    const GIOFunctions& fGIO;
    T* fObject;
};

}  // namespace

VError XLinuxWorkspace::MoveToTrash(const std::string& posixPath)
{
    const GIOFunctions* gio = GetGIO();
    if (gio == nullptr)
        return MissingGIO();
    // Creating a GFile touches no disk and does not fail, so a path that does not exist shows up
    // as an error of the trash call.
    GObjectRef<GFile> file(*gio, gio->fileNewForPath(posixPath.c_str()));
    GError* error = nullptr;
    if (gio->fileTrash(file.fObject, nullptr, &error))
        return VE_OK;
    return TakeGError(*gio, error);
}

VError XLinuxWorkspace::OpenWithDefaultApplication(const std::string& posixPath)
{
    const GIOFunctions* gio = GetGIO();
    if (gio == nullptr)
        return MissingGIO();
    GObjectRef<GFile> file(*gio, gio->fileNewForPath(posixPath.c_str()));
    gchar* uri = gio->fileGetURI(file.fObject);
    GError* error = nullptr;
    gboolean launched = gio->launchDefaultForURI(uri, nullptr, &error);
    gio->free(uri);
    return launched ? VE_OK : TakeGError(*gio, error);
}

VError XLinuxWorkspace::Reveal(const std::string& posixPath)
{
    const GIOFunctions* gio = GetGIO();
    if (gio == nullptr)
        return MissingGIO();
    GError* error = nullptr;
    GObjectRef<GDBusConnection> bus(*gio, gio->busGetSync(G_BUS_TYPE_SESSION, nullptr, &error));
    // Whatever the reason for having no session bus, the caller sees ENOTSUP. TakeGError is
    // bypassed because it could turn an I/O error here into another code.
    if (bus.fObject == nullptr) {
        if (error != nullptr)
            gio->errorFree(error);
        return PosixError(ENOTSUP);
    }
    GObjectRef<GFile> file(*gio, gio->fileNewForPath(posixPath.c_str()));
    gchar* uri = gio->fileGetURI(file.fObject);
    GVariantBuilder items;
    // A GVariantType is read from its type string, which is why the cast works; "as" is an array
    // of strings.
    gio->variantBuilderInit(&items, reinterpret_cast<const GVariantType*>("as"));
    gio->variantBuilderAdd(&items, "s", uri);
    // The builder has made its own copy of the string, so the URI can go before the call is sent.
    gio->free(uri);
    // "(ass)" is the array of URIs followed by one string, the startup identifier, empty here.
    // Building the tuple consumes the builder, and the call takes over the tuple, so neither is
    // released here. The call blocks this thread for up to 5000 milliseconds.
    GVariant* reply = gio->dbusConnectionCallSync(
        bus.fObject, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", gio->variantNew("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    // A reply that does not come in time ends as ETIMEDOUT, while an error in the D-Bus domain,
    // such as no file manager offering the service, ends as ENOTSUP.
    if (reply == nullptr)
        return TakeGError(*gio, error);
    gio->variantUnref(reply);
    return VE_OK;
}

}  // namespace qarn
