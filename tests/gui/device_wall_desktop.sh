#!/usr/bin/env bash
# The device wall in the workbench window on a desktop of its own (Xvfb and openbox), driven with
# xdotool: a drag on a live card reaches synchronized control as down, moves and up at the
# normalised points, also after the card was turned; a Shift band selects and activates; typed
# search filters; the pop-out button and a double click ask for the phone's window; the wheel
# scrolls the wall and a drag on empty space does not; a name made of markup shows literally and
# loads nothing; a right click opens the card's menu at the pointer. Screenshots in both themes at
# card sizes 240 and 480 and with a turned card.
#   device_wall_desktop.sh <workbench_host> <screenshot folder>
set -euo pipefail
host="$1"
shots="$2"
source "$(dirname "$0")/desktop_session.sh"
start_desktop
source "$(dirname "$0")/workbench_session.sh"

# at <item expression> <fx> <fy>: window coordinates of a point given as fractions of the item
# (mapped through its rotation and scale).
at() {
    say "(function(){ const i = $1; const p = i.mapToItem(null, i.width * $2, i.height * $3); return Math.round(p.x) + ' ' + Math.round(p.y) })()"
    answer | awk '{print $1" "$2}'
}
card() { echo "deviceWall.cells()[$1].selectionCard"; }
contentY() {
    # A cell's parent is the view's content item, whose parent is the view.
    say "Math.round(deviceWall.cells()[0].parent.parent.contentY)"
    answer | awk '{print $1}'
}
# The touches said so far, one per line ("id action x y").
touches() { say "synchronizedControlBackend.fakeTouches().join('|')"; answer | sed 's/ *$//' | tr '|' '\n' | grep . || true; }
near() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; exit !(d < 0.03 && d > -0.03) }'; }
# expect_gesture <id> <count before>: the new touches are one down at (0.5, 0.25), moves, one up
# at (0.5, 0.75).
expect_gesture() {
    local new down up
    new="$(touches | tail -n +$(( $2 + 1 )))"
    echo "$new" | head -1 | grep -q "^$1 down " || fail "the gesture did not start with down: $new"
    echo "$new" | tail -1 | grep -q "^$1 up " || fail "the gesture did not end with up: $new"
    [[ "$(echo "$new" | grep -c ' down ')" == 1 && "$(echo "$new" | grep -c ' up ')" == 1 ]] || fail "not one down and one up: $new"
    echo "$new" | grep -q ' move ' || fail "no moves: $new"
    down="$(echo "$new" | head -1)"
    up="$(echo "$new" | tail -1)"
    near "$(echo "$down" | awk '{print $3}')" 0.5 && near "$(echo "$down" | awk '{print $4}')" 0.25 || fail "down at $down"
    near "$(echo "$up" | awk '{print $3}')" 0.5 && near "$(echo "$up" | awk '{print $4}')" 0.75 || fail "up at $up"
}

start_host
say "testBed.setFrame('001', 1170, 2532, '#3d7fd6')"
say "testBed.setFrame('003', 1170, 2532, '#d6793d')"
say "usbControlBackend.fakeStates({'001': {ready: true}})"
say "usbProjectionBackend.fakeFrameVersions({'001': 1, '003': 1})"
say "usbProjectionBackend.fakeStatuses({'002': '投屏已中断：USB 连接断开'})"

echo "== screenshots"
for theme in light dark; do
    [[ "$theme" == dark ]] && say "settingsBackend.darkMode = true"
    for size in 480 240; do
        say "settingsBackend.groupSize = $size"
        shot "wall-$theme-$size"
    done
    say "settingsBackend.groupSize = 480"
    say "devicesBackend.rotatePreviewFor('001')"
    shot "wall-$theme-turned"
    say "devicesBackend.rotatePreviewFor('001'); devicesBackend.rotatePreviewFor('001'); devicesBackend.rotatePreviewFor('001')"
done
say "settingsBackend.darkMode = false"

# drag_first_card: a drag on the first card's picture from (0.5, 0.25) to (0.5, 0.75) of the
# phone's own picture, wherever the card's turn puts those points on the screen.
drag_first_card() {
    local count fx fy tx ty
    count="$(touches | grep -c . || true)"
    read -r fx fy <<<"$(at "$(card 0).phoneScreen" 0.5 0.25)"
    read -r tx ty <<<"$(at "$(card 0).phoneScreen" 0.5 0.75)"
    drag "$fx" "$fy" "$tx" "$ty"
    expect_gesture 001 "$count"
}

echo "== a drag on a live card reaches synchronized control"
drag_first_card

echo "== the same after 旋转预览"
say "devicesBackend.setSelection([]); devicesBackend.activeId = '001'"
click_named quickAction_rotatePreview
say "devicesBackend.previewRotations['001']"
[[ "$(answer | awk '{print $1}')" == 90 ]] || fail "旋转预览 did not turn 001: $(answer)"
drag_first_card
shot "wall-light-turned-by-tile"
say "devicesBackend.rotatePreviewFor('001'); devicesBackend.rotatePreviewFor('001'); devicesBackend.rotatePreviewFor('001')"

echo "== a Shift band selects and activates"
say "devicesBackend.setSelection(['003']); devicesBackend.activeId = '003'"
read -r bx by <<<"$(at deviceWall 0 0)"
read -r ex ey <<<"$(at "$(card 1)" 0.5 0.3)"
xdotool keydown shift
drag $(( bx + 6 )) $(( by + 46 )) "$ex" "$ey"
xdotool keyup shift
say "devicesBackend.selectedIds.join(',') + ' ' + devicesBackend.activeId"
[[ "$(answer | sed 's/ *$//')" == "003,001,002 002" ]] || fail "band selection: $(answer)"

echo "== typed search filters"
click_named deviceSearch
xdotool type --delay 50 "003"
sleep 0.3
say "devicesBackend.searchText + ' ' + devicesBackend.visibleDevices.length"
[[ "$(answer | sed 's/ *$//')" == "003 1" ]] || fail "search: $(answer)"
shot "wall-light-search"
xdotool key ctrl+a BackSpace
sleep 0.3
say "devicesBackend.visibleDevices.length"
[[ "$(answer | awk '{print $1}')" == 3 ]] || fail "cleared search: $(answer)"

echo "== the pop-out button and a double click open the phone's window"
mapped="$(xdotool search --onlyvisible --name '.' | wc -l)"
# The first card's pop-out button: 18 x 18, 8 px in from the right, in the 25 px footer 5 px up.
read -r px py <<<"$(at "$(card 0)" "((i.width - 17) / i.width)" "((i.height - 17.5) / i.height)")"
xdotool mousemove --window "$window" "$px" "$py" click 1
sleep 0.5
read -r dx dy <<<"$(at "$(card 2).phoneScreen" 0.5 0.5)"
xdotool mousemove --window "$window" "$dx" "$dy" click --repeat 2 --delay 80 1
sleep 0.5
say "windowManagementBackend.openDeviceIds.join(',')"
[[ "$(answer | sed 's/ *$//')" == "001,003" ]] || fail "open windows: $(answer)"
# Their windows are mapped; closed again so they do not cover the wall.
wait_for 10 "the two phone windows" sh -c "[ \"\$(xdotool search --onlyvisible --name '.' | wc -l)\" -ge $(( mapped + 2 )) ]"
say "windowManagementBackend.closeWindow('001'); windowManagementBackend.closeWindow('003')"
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true

echo "== the wheel scrolls, a drag on empty space does not"
say "settingsBackend.groupSize = 960"
sleep 0.5
top="$(contentY)"
read -r mx my <<<"$(at "$(card 0)" 0.5 0.5)"
xdotool mousemove --window "$window" "$mx" "$my" click 5 click 5
sleep 0.3
scrolled="$(contentY)"
[[ "$scrolled" -gt "$top" ]] || fail "the wheel did not scroll: $top -> $scrolled"
read -r gx gy <<<"$(at deviceWall 0 0.5)"
drag $(( gx + 6 )) "$gy" $(( gx + 6 )) $(( gy - 200 ))
[[ "$(contentY)" == "$scrolled" ]] || fail "a drag on empty space scrolled the wall"
say "settingsBackend.groupSize = 480"

echo "== a name made of markup shows literally and loads nothing"
start_fetch_listener
say "testBed.setDevices([{id: '001', udid: 'airplay://x', name: '<img src=\"http://127.0.0.1:$port/x\">', source: 'AirPlay', state: '已连接'}])"
sleep 1.5
shot "wall-light-markup-name"
say "deviceWall.cells()[0].selectionCard.deviceName"
[[ "$(answer)" == *"<img src=\"http://127.0.0.1:$port/x\">"* ]] || fail "name: $(answer)"
[[ ! -s "$work/listener.log" ]] || fail "the name's picture was fetched: $(cat "$work/listener.log")"

echo "== a right click on a card opens its menu at the pointer; a second right click only closes it"
read -r mx my <<<"$(at "$(card 0)" 0.5 0.4)"
xdotool mousemove --window "$window" "$mx" "$my" click 3
sleep 0.6
say "deviceMenu.visible + ' ' + deviceMenu.deviceId + ' ' + devicesBackend.activeId"
[[ "$(answer)" == "true 001 001 " || "$(answer)" == "true 001 001" ]] || fail "menu after the right click: $(answer)"
# The main panel (216 x 398) has its corner at the pointer: its centre is 108, 199 from it.
say "hostProbe.centerOf('menuShell')"
read -r sx sy <<<"$(answer | awk '{print $1" "$2}')"
(( sx == mx + 108 && sy == my + 199 )) || fail "the menu's panel centres at $sx,$sy, the click was at $mx,$my"
shot "wall-light-menu"
xdotool mousemove --window "$window" $(( mx + 400 )) "$my" click 3
sleep 0.5
say "deviceMenu.visible"
[[ "$(answer)" == false* ]] || fail "a right click beside the menu left it open"

echo "PASS"
