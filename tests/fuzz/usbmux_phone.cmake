# What the phone sends over its usbmux interface, and what local clients send the loopback
# usbmuxd server.
tavrin_add_fuzzer(usbmux_phone SOURCES UsbmuxPhoneFuzz.cpp LIBS tavrin_quillet)
tavrin_add_fuzzer(usbmuxd_requests SOURCES UsbmuxdRequestsFuzz.cpp LIBS tavrin_quillet)
