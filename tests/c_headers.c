/* The public headers are usable from C: this only has to compile. */
#include <tagwell/tagwell.h>

int tagwell_c_headers_compile(void) {
    unsigned char frame[5] = {0xA0, 0x03, 0x01, 0x72, 0};
    CheckSum(frame, 4);
    return IsCheckSum(frame, 4) + MagicIsCheckSum(Magicbuf, 1) + g_port + setio + TAGWELL_FW_OK + rf_fw_download("") +
           tagwell_load_firmware(TAGWELL_LOAD_NO_RESET) + tagwell_load_progress(0) + tagwell_version()[0];
}
