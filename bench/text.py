"""lorekin's text operations against the pure-Python code a user would otherwise write.

Run by hand after `pip install .`:  python bench/text.py
Each line gives the time per call of both sides (best of several repeats) and the ratio.
"""

import json
import re

import lorekin
from lorekin import Lorekin
from timing import best_pair

SECTION = "\u00a7"
NAMES = [name for name, _, _ in lorekin.named_colors()]
CODES = "0123456789abcdef"
FLAG_CODES = {"k": 4, "l": 0, "m": 3, "n": 2, "o": 1}
FLAG_KEYS = ("bold", "italic", "underlined", "strikethrough", "obfuscated")

PEER = "pure Python"

# --- inputs -------------------------------------------------------------------------------

piece = "§aHello §lwörld§r, §6gold §oitalic — ünïcode text §ewith §c§ncodes§r and more; "
CODED_1K = (piece * (1024 // len(piece) + 1))[:1024]
MOTD = "§6§lMinecraft Server §r§7» §aSurvival §f| §bCreative §f| §dMinigames §7- §eJoin now! §c❤ §9Discord"
MOTD = (MOTD + " " * 100)[:100]
COMPONENT = json.dumps(
    {
        "text": "",
        "color": "gray",
        "extra": [
            {"text": "Welcome to ", "italic": True},
            {"text": "The Server", "color": "gold", "bold": True},
            {"text": "! ", "extra": [{"text": "Players: ", "color": "#55ff55"}, {"text": "42", "bold": True}]},
                        {"text": "example.org", "color": "aqua", "underlined": True},
            {"translate": "chat.type", "color": "yellow"},
        ],
    },
    separators=(",", ":"),
)
assert 280 <= len(COMPONENT.encode()) <= 320, len(COMPONENT.encode())


# --- the pure-Python alternatives ---------------------------------------------------------------


def py_strip(s):
    return re.sub("\u00a7.", "", s, flags=re.S)


def py_count(s):
    return len(re.sub("\u00a7.", "", s, flags=re.S))


def py_parse(s):
    """Walks the code points into (text, colour, flags) spans."""
    spans = []
    buf = []
    color = None
    flags = [False] * 5
    i, n = 0, len(s)
    while i < n:
        c = s[i]
        if c == SECTION and i + 1 < n:
            if buf:
                spans.append(("".join(buf), color, tuple(flags)))
                buf = []
            k = s[i + 1].lower()
            i += 2
            if k == "r":
                color, flags = None, [False] * 5
            elif k in CODES:
                color, flags = NAMES[CODES.index(k)], [False] * 5
            elif k in FLAG_CODES:
                flags[FLAG_CODES[k]] = True
            continue
        buf.append(c)
        i += 1
    if buf:
        spans.append(("".join(buf), color, tuple(flags)))
    return spans


def py_walk(value, color, flags, out):
    if isinstance(value, str):
        if value:
            out.append((value, color, flags))
    elif isinstance(value, list):
        for item in value:
            py_walk(item, color, flags, out)
    elif isinstance(value, dict):
        c = value.get("color")
        if isinstance(c, str):
            if c.startswith("#"):
                if len(c) == 7:
                    try:
                        color = (int(c[1:3], 16), int(c[3:5], 16), int(c[5:7], 16))
                    except ValueError:
                        pass
            elif c.lower() in NAMES:
                color = c.lower()
        f = list(flags)
        for i, key in enumerate(FLAG_KEYS):
            v = value.get(key)
            if isinstance(v, bool):
                f[i] = v
        f = tuple(f)
        text = value.get("text")
        if isinstance(text, str) and text:
            out.append((text, color, f))
        key = value.get("translate")
        if isinstance(key, str):
            out.append((key, color, f))
        extra = value.get("extra")
        if isinstance(extra, list):
            for child in extra:
                py_walk(child, color, f, out)


def py_parse_json(s):
    out = []
    py_walk(json.loads(s), None, (False,) * 5, out)
    return out


def py_to_json(spans):
    def component(text, color, flags):
        d = {"text": text}
        if color is not None:
            d["color"] = color if isinstance(color, str) else "#%02x%02x%02x" % color
        for key, on in zip(FLAG_KEYS, flags):
            if on:
                d[key] = True
        return d

    if not spans:
        return '{"text":""}'
    if len(spans) == 1:
        return json.dumps(component(*spans[0]), separators=(",", ":"), ensure_ascii=False)
    return json.dumps([{"text": ""}] + [component(*s) for s in spans], separators=(",", ":"), ensure_ascii=False)


def py_to_legacy(spans):
    out = []
    for text, color, flags in spans:
        if isinstance(color, str):
            out.append(SECTION + CODES[NAMES.index(color)])
        for code, on in zip("lonmk", flags):
            if on:
                out.append(SECTION + code)
        out.append(text)
    return "".join(out)


def run():
    """Times each operation against its pure-Python peer (PEER): rows of (operation, lorekin
    seconds, peer seconds, target ratio or None). bench/run.py prints them with the others."""
    motd_text = Lorekin.parse(MOTD)
    motd_spans = py_parse(MOTD)
    json_text = Lorekin.parse_json(COMPONENT)
    json_spans = py_parse_json(COMPONENT)

    # Both sides must agree before they are timed.
    assert lorekin.strip_codes(CODED_1K) == py_strip(CODED_1K)
    assert lorekin.count_visible_chars(CODED_1K) == py_count(CODED_1K)
    assert [s.text for s in motd_text.spans()] == [t for t, _, _ in motd_spans]
    assert [s.text for s in json_text.spans()] == [t for t, _, _ in json_spans]
    assert motd_text.to_legacy() == py_to_legacy(motd_spans)
    assert motd_text.to_json() == py_to_json(motd_spans)

    cases = [
        ("strip_codes (1 KiB, non-ASCII)", lambda: lorekin.strip_codes(CODED_1K), lambda: py_strip(CODED_1K), 10),
        ("count_visible_chars (1 KiB)", lambda: lorekin.count_visible_chars(CODED_1K), lambda: py_count(CODED_1K), None),
        ("Lorekin.parse (100-char MOTD)", lambda: Lorekin.parse(MOTD), lambda: py_parse(MOTD), 15),
        (f"Lorekin.parse_json ({len(COMPONENT.encode())} B)", lambda: Lorekin.parse_json(COMPONENT),
         lambda: py_parse_json(COMPONENT), 18),
        ("to_json (MOTD spans)", motd_text.to_json, lambda: py_to_json(motd_spans), 3),
        ("to_legacy (MOTD spans)", motd_text.to_legacy, lambda: py_to_legacy(motd_spans), None),
    ]
    return [(name, *best_pair(ours, theirs), target) for name, ours, theirs, target in cases]


def main():
    print(f"{'operation':34} {'lorekin':>10} {'python':>10} {'ratio':>8}  target")
    for name, t_ours, t_theirs, target in run():
        ratio = t_theirs / t_ours
        goal = f">= {target}x {'ok' if ratio >= target else 'MISSED'}" if target else ""
        print(f"{name:34} {t_ours * 1e6:8.3f}us {t_theirs * 1e6:8.3f}us {ratio:7.1f}x  {goal}")


if __name__ == "__main__":
    main()
