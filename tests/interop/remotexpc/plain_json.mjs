// Values the library gives back as JSON, their types kept visible: big integers, bytes as hex
// and dates as milliseconds.
export function plain(value) {
    if (value === null || value === undefined) return null;
    if (typeof value === 'bigint') return { bigint: value.toString() };
    if (Buffer.isBuffer(value) || value instanceof Uint8Array) return { data: Buffer.from(value).toString('hex') };
    if (value instanceof Date) return { date: value.getTime() };
    if (Array.isArray(value)) return value.map(plain);
    if (typeof value === 'object') {
        const out = {};
        for (const [key, inner] of Object.entries(value)) out[key] = plain(inner);
        return out;
    }
    return value;
}
