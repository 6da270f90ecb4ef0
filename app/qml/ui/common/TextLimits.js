// Length limits counted in UTF-16 units, as the stores count them, that never keep half of a
// surrogate pair: a character that does not fit whole is dropped whole.
.pragma library

function wholeCharacters(text, limit) {
    const value = String(text)
    if (value.length <= limit)
        return value
    let end = limit
    const last = value.charCodeAt(end - 1)
    if (last >= 0xD800 && last <= 0xDBFF)
        end -= 1
    return value.slice(0, end)
}
