"""Writes HEIF files by hand, box by box: grid pictures made of tiles that
heif-enc wrote, for what heif-enc cannot write itself (grids), and for
hostile files (a grid declaring more than its tiles hold)."""

import struct


def box(kind, payload):
    return struct.pack(">I4s", len(payload) + 8, kind) + payload


def full(kind, version, flags, payload):
    return box(kind, struct.pack(">I", version << 24 | flags) + payload)


def children(data, at, end):
    while at < end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, at, size
        at += size


def tile_parts(path):
    """(configuration box, item type, coded bytes, width, height) of the one
    picture of a file heif-enc wrote."""
    data = open(path, "rb").read()
    config = item_type = coded = None
    size = (0, 0)
    for kind, at, length in children(data, 0, len(data)):
        if kind == b"meta":
            for k2, a2, s2 in children(data, at + 12, at + length):
                if k2 == b"iinf":
                    for k3, a3, s3 in children(data, a2 + 14, a2 + s2):
                        item_type = data[a3 + 16:a3 + 20]
                if k2 == b"iprp":
                    for k3, a3, s3 in children(data, a2 + 8, a2 + s2):
                        if k3 != b"ipco":
                            continue
                        for k4, a4, s4 in children(data, a3 + 8, a3 + s3):
                            if k4 in (b"hvcC", b"av1C"):
                                config = data[a4:a4 + s4]
                            if k4 == b"ispe":
                                size = struct.unpack(">II",
                                                     data[a4 + 12:a4 + 20])
        if kind == b"mdat":
            coded = data[at + 8:at + length]
    return config, item_type, coded, size[0], size[1]


def grid_file(tiles, brand, ispe, grid_size, rows, cols, order=None):
    """A grid picture (item 1, the primary one) of rows x cols tiles; `order`
    lists the tile each place shows (by default each its own). The tiles
    share the first one's configuration and size. The grid's size property
    says `ispe`, its descriptor `grid_size`."""
    order = order if order is not None else list(range(rows * cols))
    config, item_type, _, tile_w, tile_h = tiles[0]
    grid = struct.pack(">BBBBII", 0, 1, rows - 1, cols - 1, *grid_size)
    ftyp = box(b"ftyp", brand + struct.pack(">I", 0) + b"mif1" + brand)
    hdlr = full(b"hdlr", 0, 0, struct.pack(">I", 0) + b"pict" + b"\0" * 13)
    pitm = full(b"pitm", 0, 0, struct.pack(">H", 1))

    def infe(item, kind, hidden):
        return full(b"infe", 2, 1 if hidden else 0,
                    struct.pack(">HH", item, 0) + kind + b"\0")

    ids = [2 + i for i in range(len(tiles))]
    iinf = full(b"iinf", 0, 0, struct.pack(">H", 1 + len(tiles)) +
                infe(1, b"grid", False) +
                b"".join(infe(i, item_type, True) for i in ids))
    iref = full(b"iref", 0, 0, box(b"dimg", struct.pack(">HH", 1, len(order)) +
                                   b"".join(struct.pack(">H", ids[t])
                                            for t in order)))

    def ispe_box(w, h):
        return full(b"ispe", 0, 0, struct.pack(">II", w, h))

    ipco = box(b"ipco", config + ispe_box(tile_w, tile_h) + ispe_box(*ispe))
    ipma = full(b"ipma", 0, 0, struct.pack(">I", 1 + len(tiles)) +
                struct.pack(">HBB", 1, 1, 3) +
                b"".join(struct.pack(">HBBB", i, 2, 0x81, 2) for i in ids))
    iprp = box(b"iprp", ipco + ipma)

    def meta(mdat_at):
        entries = [struct.pack(">HHHII", 1, 0, 1, mdat_at, len(grid))]
        at = mdat_at + len(grid)
        for item, tile in zip(ids, tiles):
            entries.append(struct.pack(">HHHII", item, 0, 1, at, len(tile[2])))
            at += len(tile[2])
        iloc = full(b"iloc", 0, 0, struct.pack(">BBH", 0x44, 0, len(entries)) +
                    b"".join(entries))
        return full(b"meta", 0, 0, hdlr + pitm + iloc + iinf + iref + iprp)

    head = ftyp + meta(0)
    head = ftyp + meta(len(head) + 8)
    return head + box(b"mdat", grid + b"".join(t[2] for t in tiles))
