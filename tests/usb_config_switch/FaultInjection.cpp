// Preloaded into the switch tool by its tests to make one call fail the way a busy or
// restricted machine would. Built once per fault: REFUSE_USB_OPEN makes libusb-0.1's usb_open
// fail (the device was found but cannot be opened); REFUSE_NETLINK refuses netlink sockets (no
// device notifications).
#include <cerrno>
#include <dlfcn.h>
#include <sys/socket.h>

#include <usb.h>

extern "C" {

#ifdef REFUSE_USB_OPEN
usb_dev_handle* usb_open(struct usb_device*)
{
    errno = EACCES;
    return nullptr;
}
#endif

#ifdef REFUSE_NETLINK
int socket(int domain, int type, int protocol)
{
    if (domain == AF_NETLINK) {
        errno = EMFILE;
        return -1;
    }
    using SocketFunction = int (*)(int, int, int);
    const auto next = reinterpret_cast<SocketFunction>(dlsym(RTLD_NEXT, "socket"));
    return next(domain, type, protocol);
}
#endif

} // extern "C"
