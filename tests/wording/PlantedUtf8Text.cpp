// A text of the kind the scanner must find, stored as UTF-8 as std::string and fmt texts are.
extern const char plantedUtf8Text[];
const char plantedUtf8Text[] = "Windows 已识别 2 台设备 (planted for the scanner's own test)";
