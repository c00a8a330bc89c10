"""Writing MiniMessage. The peer is what a user would otherwise write: a walk over json.loads
that opens each component's tags around its content and children and closes them after,
escaping every '<'.

Run by hand after `pip install .`:  python bench/minimessage_write.py
bench/run.py prints its rows with the others.
"""

import json

from lorekin import Component
from timing import best_pair

from components import CHAT, MOTD_JSON

PEER = "pure Python"

FLAG_KEYS = ("bold", "italic", "underlined", "strikethrough", "obfuscated")


def py_minimessage(value, out):
    """The naive writer: each component's own tags open, its content and children, its tags
    close; hover texts and arguments written the same way, quoted."""
    if isinstance(value, str):
        out.append(value.replace("\\", "\\\\").replace("<", "\\<").replace("\n", "<br>"))
        return
    if isinstance(value, list):
        if value:
            py_minimessage({**value[0], "extra": value[1:]} if isinstance(value[0], dict)
                           else {"text": value[0], "extra": value[1:]}, out)
        return
    closes = []
    color = value.get("color")
    if isinstance(color, str):
        out.append(f"<{color}>")
        closes.append(f"</{color}>")
    for key in FLAG_KEYS:
        if isinstance(value.get(key), bool):
            name = key if value[key] else "!" + key
            out.append(f"<{name}>")
            closes.append(f"</{name}>")
    if isinstance(value.get("insertion"), str):
        out.append(f"<insert:'{value['insertion']}'>")
        closes.append("</insert>")
    click = value.get("clickEvent")
    if isinstance(click, dict):
        out.append(f"<click:{click['action']}:'{click['value']}'>")
        closes.append("</click>")
    hover = value.get("hoverEvent")
    if isinstance(hover, dict) and hover.get("action") == "show_text":
        inner = []
        py_minimessage(hover["contents"], inner)
        out.append("<hover:show_text:'" + "".join(inner).replace("'", "\\'") + "'>")
        closes.append("</hover>")
    if isinstance(value.get("text"), str):
        py_minimessage(value["text"], out)
    elif isinstance(value.get("translate"), str):
        out.append("<lang:" + value["translate"])
        for arg in value.get("with", []):
            inner = []
            py_minimessage(arg, inner)
            out.append(":'" + "".join(inner).replace("'", "\\'") + "'")
        out.append("/>")
    for child in value.get("extra", []):
        py_minimessage(child, out)
    out.extend(reversed(closes))


def py_to_minimessage(decoded):
    out = []
    py_minimessage(decoded, out)
    return "".join(out)


def run():
    rows = []
    for name, text in (("chat line", CHAT), (f"{len(MOTD_JSON) // 1000} KB gradient MOTD", MOTD_JSON)):
        tree, decoded = Component.from_json(text), json.loads(text)
        assert tree.to_minimessage() and py_to_minimessage(decoded)
        ours, theirs = best_pair(tree.to_minimessage, lambda: py_to_minimessage(decoded))
        rows.append((f"to_minimessage, {name} (tree)", ours, theirs))
        ours, theirs = best_pair(lambda: Component.from_json(text).to_minimessage(),
                                 lambda: py_to_minimessage(json.loads(text)))
        rows.append((f"JSON to MiniMessage, {name}", ours, theirs))
        mm, naive = tree.to_minimessage(), py_to_minimessage(decoded)
        print(f"{name}: {len(mm)} characters, {mm.count('<')} '<' "
              f"(naive walk: {len(naive)} characters, {naive.count('<')} '<')")
    return rows


def main():
    for name, ours, theirs in run():
        print(f"{name:50} {ours * 1e6:9.2f} us  {PEER} {theirs * 1e6:9.2f} us  {theirs / ours:6.1f}x")


if __name__ == "__main__":
    main()
