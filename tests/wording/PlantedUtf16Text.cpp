// A text of the kind the scanner must find, stored as UTF-16 as Qt and C interface texts are.
extern const char16_t plantedUtf16Text[];
const char16_t plantedUtf16Text[] = u"Windows 已识别 2 台设备 (planted for the scanner's own test)";
