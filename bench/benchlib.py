"""What the benchmarks share: the log file's fix records and the stand-ins'
transcript escapes."""


def digits14(value, min_digits=1):
    """A number as base-14 digits, most significant first."""
    out = []
    while value:
        out.append(value % 14)
        value //= 14
    out.reverse()
    return [0] * (min_digits - len(out)) + out


def fix_record(h, m, s, lat_t, lon_t, press, gps):
    """One fix record of the log section, in nibbles (date 2023-05-14)."""
    n = [1, 9, 0, 5, 1, 0]  # 2023-05-14
    for v in (h, m, s):
        n += [v // 14, v % 14]
    for t in (lat_t, lon_t):
        v = t & 0xFFFFFF
        hi, lo = v >> 16, v & 0xFFFF
        n += [14, hi // 196, (hi // 14) % 14, hi % 14] + digits14(lo)
    for v in (gps, press, 2, 3, 0, 10):
        n += [14] + digits14(v)
    n.append(15)
    if len(n) % 2:
        n.append(15)
    return bytes((n[i] << 4) | n[i + 1] for i in range(0, len(n), 2))


def unescape(text):
    """The bytes of a transcript text (\\r, \\n, \\t, \\\\ and \\xHH escapes)."""
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            c = text[i + 1]
            if c == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out.append({"r": 13, "n": 10, "t": 9, "\\": 92}.get(c, ord(c)))
            i += 2
            continue
        out.append(ord(text[i]))
        i += 1
    return bytes(out)
