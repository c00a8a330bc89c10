"""Full components, legacy dialects and the text outputs against what a user would otherwise use:
a Python walk over json.loads for components (translations filled as the game fills them).

Run by hand after `pip install .`:  python bench/components.py
bench/run.py prints its rows with the others.
"""

import json
import re

from lorekin import Component, Lorekin
from timing import best_pair


PEER = "pure Python"

LANG = {
    "multiplayer.player.joined": "%s joined the game",
    "chat.type.text": "<%s> %s",
    "death.attack.arrow.item": "%1$s was shot by %2$s using %3$s",
}
#A chat line as a vanilla server sends one : a death message and a join, arguments with styles
#and events, nested translations.
CHAT = json.dumps(
    ["", {"translate": "death.attack.arrow.item", "with": [
        {"text": "Steve", "insertion": "Steve",
         "hoverEvent": {"action": "show_entity", "contents": {"type": "minecraft:player", "id": "0-0-0-0-1", "name": "Steve"}},
         "clickEvent": {"action": "suggest_command", "value": "/tell Steve "}},
        {"translate": "entity.minecraft.skeleton", "fallback": "Skeleton"},
        {"translate": "chat.square_brackets", "fallback": "[%s]", "color": "aqua",
         "with": [{"text": "Bow of Doom", "italic": True, "color": "gold"}]}]},
     "\n", {"translate": "multiplayer.player.joined", "color": "yellow", "with": [{"text": "Alex"}]}],
    separators=(",", ":"),
)

# A server list MOTD of the kind plugins generate: every letter its own gradient colour, some bold,
# a second line with a few italic marks; about 6 KB.
def _motd_json():
    extra = []
    for line, word in enumerate(["Welcome to the Example Network", "Survival | Creative | Minigames | Events"]):
        for i, ch in enumerate(word):
            r, g = (40 + 5 * i) % 256, (200 - 4 * i) % 256
            part = {"text": ch, "color": f"#{r:02x}{g:02x}ff"}
            if line == 0 and i % 3 == 0:
                part["bold"] = True
            if line == 1 and ch == "|":
                part["italic"] = False
            extra.append(part)
        if line == 0:
            extra.append({"text": "\n"})
    extra = extra * 2 + extra[: len(extra) // 2]
    return json.dumps({"text": "", "extra": extra}, separators=(",", ":"))


MOTD_JSON = _motd_json()

PATTERN = re.compile(r"%(?:(\d+)\$)?([A-Za-z%]|$)")
FLAG_KEYS = ("bold", "italic", "underlined", "strikethrough", "obfuscated")


def py_fill(pattern, args):
    """The game's pattern rules: pieces, or None when the pattern cannot be filled."""
    pieces, implicit, last = [], 0, 0
    for m in PATTERN.finditer(pattern):
        if "%" in pattern[last:m.start()]:
            return None
        pieces.append(pattern[last:m.start()])
        index, fmt = m.group(1), m.group(2)
        if fmt == "%" and m.group(0) == "%%":
            pieces.append("%")
        elif fmt == "s":
            n = int(index) - 1 if index else implicit
            implicit += 0 if index else 1
            if not 0 <= n < len(args):
                return None
            pieces.append(n)
        else:
            return None
        last = m.end()
    if "%" in pattern[last:]:
        return None
    pieces.append(pattern[last:])
    return pieces


def py_component(value, style, out, lang):
    """Appends (text, colour, flags, insertion, click, hover) runs; returns the children's style."""
    if isinstance(value, (str, int, float, bool)):
        text = json.dumps(value) if not isinstance(value, str) else value
        if text:
            out.append((text, *style))
        return style
    if isinstance(value, list):
        if not value:
            return style
        first = py_component(value[0], style, out, lang)
        for child in value[1:]:
            py_component(child, first, out, lang)
        return first
    if not isinstance(value, dict):
        return style
    color, flags, insertion, click, hover = style
    c = value.get("color")
    if isinstance(c, str):
        color = c
    flags = tuple(value[k] if isinstance(value.get(k), bool) else f for k, f in zip(FLAG_KEYS, flags))
    if isinstance(value.get("insertion"), str):
        insertion = value["insertion"]
    for key, slot in (("clickEvent", 0), ("hoverEvent", 1)):
        if isinstance(value.get(key), dict):
            dumped = json.dumps(value[key], separators=(",", ":"), ensure_ascii=False)
            click, hover = (dumped, hover) if slot == 0 else (click, dumped)
    own = (color, flags, insertion, click, hover)
    if isinstance(value.get("text"), str):
        if value["text"]:
            out.append((value["text"], *own))
    elif isinstance(value.get("translate"), str):
        key = value["translate"]
        pattern = lang.get(key, value.get("fallback") if isinstance(value.get("fallback"), str) else key)
        args = value.get("with") if isinstance(value.get("with"), list) else []
        pieces = py_fill(pattern, args)
        if pieces is None:
            out.append((pattern, *own))
        else:
            read = {}
            for piece in pieces:
                if isinstance(piece, str):
                    if piece:
                        out.append((piece, *own))
                else:
                    if piece not in read:
                        read[piece] = []
                        py_component(args[piece], own, read[piece], lang)
                    out.extend(read[piece])
    extra = value.get("extra")
    if isinstance(extra, list):
        for child in extra:
            py_component(child, own, out, lang)
    return own


def py_read_component(s, lang):
    out = []
    py_component(json.loads(s), (None, (False,) * 5, None, None, None), out, lang)
    return out


def tree_rows():
    """The component tree against the json module: reading JSON text into a tree against
    json.loads alone, and writing the tree against json.dumps of the same value as dicts."""
    rows = []
    for label, text in [("chat", CHAT), ("MOTD", MOTD_JSON)]:
        size = len(text.encode())
        tree = Component.from_json(text)
        value = json.loads(text)
        assert Component.from_object(value) == tree
        rows.append((f"Component.from_json ({size} B {label})",
                     *best_pair(lambda: Component.from_json(text), lambda: json.loads(text)), "json.loads"))
        written = tree.to_object()
        rows.append((f"Component.to_json ({size} B {label})",
                     *best_pair(tree.to_json, lambda: json.dumps(written, separators=(",", ":"), ensure_ascii=False)),
                     "json.dumps"))
        rows.append((f"Component.from_object ({size} B {label})",
                     *best_pair(lambda: Component.from_object(value), lambda: json.loads(text)), "json.loads"))
    return [(name, t_ours, peer, t_theirs) for name, t_ours, t_theirs, peer in rows]


def run():
    """Rows of (operation, lorekin seconds, peer name, peer seconds)."""
    ours = Lorekin.read_component(CHAT, translations=LANG)
    theirs = py_read_component(CHAT, LANG)
    assert [s.text for s in ours.spans()] == [t[0] for t in theirs]
    assert [s.hover_event for s in ours.spans()] == [t[5] for t in theirs]
    size = len(CHAT.encode())
    rows = [(f"read_component ({size} B chat, translations)",
             *best_pair(lambda: Lorekin.read_component(CHAT, translations=LANG),
                        lambda: py_read_component(CHAT, LANG)))]
    rows = [(name, t_ours, PEER, t_theirs) for name, t_ours, t_theirs in rows]
    # Against parsing alone: what the whole reading costs beside the decoding a Python user
    # would pay anyway.
    rows.append(("read_component (translations) vs json.loads",
                 *best_pair(lambda: Lorekin.read_component(CHAT, translations=LANG),
                            lambda: json.loads(CHAT))))
    rows[-1] = (rows[-1][0], rows[-1][1], "json.loads", rows[-1][2])
    rows += tree_rows()
    return rows


def main():
    for name, t_ours, peer, t_theirs in run():
        print(f"{name:44} {t_ours * 1e6:8.3f}us {peer:12} {t_theirs * 1e6:8.3f}us {t_theirs / t_ours:7.1f}x")


if __name__ == "__main__":
    main()
