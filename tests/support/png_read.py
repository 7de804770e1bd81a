"""A PNG reader on zlib alone, independent of the program's own, for the checks that read what
the program wrote. 8-bit grey, grey-alpha, RGB or RGBA, not interlaced; checks the signature,
every chunk's CRC, the header, IEND and the filter bytes, and raises ValueError on a fault."""
import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}  # colour type -> channels


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _straight_rgba(line, channels):
    if channels == 4:
        return line
    out = bytearray()
    for i in range(0, len(line), channels):
        pixel = line[i:i + channels]
        if channels == 3:
            out += pixel + b"\xff"
        elif channels == 2:
            out += bytes((pixel[0], pixel[0], pixel[0], pixel[1]))
        else:
            out += bytes((pixel[0], pixel[0], pixel[0], 255))
    return out


def decode_png(data):
    """Gives width, height and the rows, top first, each as straight RGBA bytes."""
    if not data.startswith(SIGNATURE):
        raise ValueError("no PNG signature")
    at, idat, header, ended = len(SIGNATURE), [], None, False
    try:
        while at < len(data):
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            body = data[at + 8:at + 8 + length]
            (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
            if zlib.crc32(kind + body) != crc:
                raise ValueError(f"bad CRC in chunk {kind!r}")
            if kind == b"IHDR":
                header = struct.unpack(">IIBBBBB", body)
            elif kind == b"IDAT":
                idat.append(body)
            elif kind == b"IEND":
                ended = True
                break
            at += 12 + length
    except struct.error as error:
        raise ValueError(f"truncated chunk: {error}") from None
    if header is None or not ended:
        raise ValueError("missing IHDR or IEND")
    width, height, depth, colour, compression, filtering, interlace = header
    if depth != 8 or colour not in CHANNELS or compression or filtering or interlace:
        raise ValueError(f"unsupported header {header!r}")
    channels = CHANNELS[colour]
    try:
        raw = zlib.decompress(b"".join(idat))
    except zlib.error as error:
        raise ValueError(f"image data: {error}") from None
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise ValueError(f"image data holds {len(raw)} bytes, expected {height * (stride + 1)}")
    rows, previous, blank = [], bytearray(stride), bytes(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if kind > 4:
            raise ValueError(f"row {y} has filter {kind}")
        # A zero row under a zero row stays zero under every filter; most transparent rows are.
        if line != blank or previous != blank:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                if kind == 1:
                    line[i] = (line[i] + a) & 0xFF
                elif kind == 2:
                    line[i] = (line[i] + b) & 0xFF
                elif kind == 3:
                    line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
                elif kind == 4:
                    line[i] = (line[i] + paeth(a, b, c)) & 0xFF
        rows.append(_straight_rgba(line, channels))
        previous = line
    return width, height, rows
