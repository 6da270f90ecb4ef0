# Three phones for the real program's desktop scripts, sourced after usb_phones_session.sh once
# program_environment has named the simulated wireless host's folder: the host's AirPlay sender
# mirrors grey 64 x 48 pictures (scenario "mirror"), and two USB phones of the simulated usbmuxd,
# Ann's (a name with markup) and Bob's, are on umockdev's bus; the sender comes third.

# grey_sender_pictures: four grey 64 x 48 I420 pictures for the sender to mirror.
grey_sender_pictures() {
    head -c $(( 64 * 48 * 3 / 2 * 4 )) /dev/zero | tr '\0' '\200' >"$work/host/frames.yuv"
    echo "64 48" >"$work/host/frames.size"
}

start_mixed_phones() {
    grey_sender_pictures
    start_usb_phones '{"phones": [
  {"deviceId": 3, "udid": "00008110-001A2C3E0E81801E", "name": "Ann <b>iPhone</b>", "productType": "iPhone14,2", "productVersion": "17.4", "paired": true},
  {"deviceId": 4, "udid": "00008120-000B1C2D3E4F5061", "name": "Bob iPhone", "productType": "iPhone15,2", "productVersion": "17.2", "paired": true}]}' \
        "1-1:2:00008110001A2C3E0E81801E" "1-2:3:00008120000B1C2D3E4F5061"
}
