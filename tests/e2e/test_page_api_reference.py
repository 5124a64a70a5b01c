"""docs/page-api.md and docs/page-api.d.ts describe the page API the program really ships:
every namespace and member of window.__BRIDGE__, enumerable or not, appears in both, every
method of its classes (static or not) in the declarations, and neither declares a name the
page does not have. (Which command each member sends is held against the reference by the
unit cross-check.)"""
import os
import re

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")


def read(name):
    with open(os.path.join(DOCS, name), encoding="utf-8") as f:
        return f.read()


def declared_names(dts):
    """{namespace: {member names}} from the TalveroBridge declarations."""
    names = {}
    for match in re.finditer(r"^  namespace (\w+) \{\n(.*?)^  \}", dts, re.S | re.M):
        members = re.findall(r"^    (?:function|class|const|enum) (\w+)", match.group(2), re.M)
        names[match.group(1)] = set(members)
    return names


def declared_class_methods(dts):
    """{"namespace.Class": ["static name", "name", ...]} from the declarations: a class's
    static methods, and the methods of its instances, its own and those of what it
    extends (classes, abstract classes, and interfaces merged into it by name)."""
    types = {}  # "ns.Name" -> {"kind", "extends": [...], "methods": [...]}
    for ns in re.finditer(r"^  namespace (\w+) \{\n(.*?)^  \}", dts, re.S | re.M):
        pattern = r"^    (abstract class|class|interface) (\w+)(?:<[^>{]*>)?(?: extends ([\w., ]+))? \{(?:\}|\n(.*?)^    \})"
        for t in re.finditer(pattern, ns.group(2), re.S | re.M):
            kind, name, bases, body = t.group(1), t.group(2), t.group(3), t.group(4) or ""
            methods = re.findall(r"^      (static )?(?:(\w+)|\['(\w+)'\])(?:<[^>]*>)?\(", body, re.M)
            entry = types.setdefault(f"{ns.group(1)}.{name}", {"class": False, "extends": [], "methods": []})
            entry["class"] |= kind != "interface"
            entry["extends"] += [b if "." in b else f"{ns.group(1)}.{b}" for b in re.split(r",\s*", bases or "") if b]
            entry["methods"] += [static + (plain or quoted) for static, plain, quoted in methods
                                 if (plain or quoted) != "constructor"]

    def instance_methods(name):
        entry = types.get(name, {"extends": [], "methods": []})
        own = {m for m in entry["methods"] if not m.startswith("static ")}
        for base in entry["extends"]:
            own |= instance_methods(base)
        return own

    return {name: sorted({m for m in entry["methods"] if m.startswith("static ")} | instance_methods(name))
            for name, entry in types.items() if entry["class"] and not re.search(rf"abstract class {name.split('.')[1]}\b", dts)}


def class_mismatches(shipped, declared):
    """What the declarations miss or add against the classes the page has."""
    faults = []
    for cls in sorted(set(shipped) | set(declared)):
        have, said = set(shipped.get(cls, [])), set(declared.get(cls, []))
        faults += [f"{cls}: {m} is not declared" for m in sorted(have - said)]
        faults += [f"{cls}: {m} is declared but the page has none" for m in sorted(said - have)]
    return faults


# Each class the page API names: its own static methods and every method its instances
# have, up the chain of classes it extends.
SHIPPED_CLASS_METHODS = r"""
    const api = window.__BRIDGE__;
    const methods = (o) => Object.getOwnPropertyNames(o).filter((key) =>
        !['constructor', 'length', 'name', 'prototype'].includes(key) &&
        typeof Object.getOwnPropertyDescriptor(o, key).value === 'function');
    const out = {};
    for (const ns of Object.getOwnPropertyNames(api)) {
      for (const name of Object.getOwnPropertyNames(api[ns])) {
        const value = api[ns][name];
        if (typeof value !== 'function' || !/^class\b/.test(Function.prototype.toString.call(value))) continue;
        const own = new Set(methods(value).map((m) => 'static ' + m));
        for (let p = value.prototype; p && p !== Object.prototype; p = Object.getPrototypeOf(p))
          for (const m of methods(p)) own.add(m);
        out[ns + '.' + name] = [...own].sort();
      }
    }
    return out;"""


def test_a_class_method_missing_from_the_declarations_is_found():
    dts = """declare namespace TalveroBridge {
  namespace core {
    class Resource {
      constructor(rid: number);
      close(): Promise<void>;
    }
  }
  namespace image {
    class Image extends core.Resource {
      static fromPath(path: string): Promise<Image>;
      rgba(): Promise<Uint8Array>;
    }
  }
}"""
    shipped = {"core.Resource": ["close"], "image.Image": ["close", "rgba", "size", "static fromPath"]}
    assert class_mismatches(shipped, declared_class_methods(dts)) == ["image.Image: size is not declared"]


def documented_sections(md):
    """{namespace: section text} from the '## name' sections."""
    parts = re.split(r"^## (\w+)\n", md, flags=re.M)
    return dict(zip(parts[1::2], parts[2::2]))


def test_reference_and_declarations_match_the_page(app, platform):
    shipped = platform.run_js("""
        const api = window.__BRIDGE__;
        const out = {};
        for (const ns of Object.getOwnPropertyNames(api)) out[ns] = Object.getOwnPropertyNames(api[ns]).sort();
        return out;""")
    declared = declared_names(read("page-api.d.ts"))
    sections = documented_sections(read("page-api.md"))
    assert {"shell", "notification"} <= set(shipped)  # the namespaces that Object.keys does not list
    assert sorted(declared) == sorted(shipped)
    assert sorted(sections) == sorted(shipped)
    bridge_type = re.search(r"readonly __BRIDGE__: \{(.*?)\};", read("page-api.d.ts"), re.S).group(1)
    assert sorted(re.findall(r"readonly (\w+):", bridge_type)) == sorted(shipped)
    assert class_mismatches(platform.run_js(SHIPPED_CLASS_METHODS), declared_class_methods(read("page-api.d.ts"))) == []
    for ns, members in shipped.items():
        assert declared[ns] == set(members), ns
        for member in members:
            assert re.search(r"`(\w+\.)?" + re.escape(member) + r"\b", sections[ns]), f"{ns}.{member} undocumented"


def test_event_names_are_judged_as_the_reference_says(app, platform):
    """Names that Unicode counts as alphanumeric (numbers of every kind, the vowel signs of
    Indic scripts) are heard by the page's listener; the others reject with the reason."""
    result = platform.run_js("""
const event = window.__BRIDGE__.event;
const heard = [], refused = {};
for (const name of ['Ⅻ', 'm²', '½-₃-①', 'total٣', 'चालान', 'facture-émise', 'a b', 'a.b', 'e\\u0301']) {
  try {
    let hear;
    const got = new Promise((resolve) => { hear = resolve; });
    await event.listen(name, (e) => hear(e.event + '=' + e.payload));
    await event.emit(name, 7);
    heard.push(await got);
  } catch (e) {
    refused[name] = String(e);
  }
}
return {heard, refused};""")
    assert result["heard"] == ["Ⅻ=7", "m²=7", "½-₃-①=7", "total٣=7", "चालान=7", "facture-émise=7"]
    reason = ("invalid args `event` for command `listen`: Event name must include only alphanumeric "
              "characters, `-`, `/`, `:` and `_`.")
    assert result["refused"] == {"a b": reason, "a.b": reason, "e\u0301": reason}


def test_mocks_take_the_calls_of_every_namespace(app, platform):
    """With a double set, the notification and shell namespaces, the page's Notification
    and image.new send to it (image pixels as base64 text); clearMocks gives the host back."""
    result = platform.run_js("""
const api = window.__BRIDGE__;
const calls = [];
api.mocks.mockIPC((cmd, args) => { calls.push([cmd, args]); return cmd === 'plugin:image|new' ? 5 : null; });
await api.shell.open('https://example.be/');
api.notification.sendNotification({title: 'Factuur', body: 'betaald'});
new Notification('Rappel');
const image = await api.image.Image.new(new Uint8Array([1, 2, 3, 255]), 1, 1);
api.mocks.clearMocks();
return {calls, rid: image.rid, name: await api.app.getName()};""")
    assert result["calls"] == [
        ["plugin:shell|open", {"path": "https://example.be/"}],
        ["plugin:notification|notify", {"options": {"title": "Factuur", "body": "betaald"}}],
        ["plugin:notification|notify", {"options": {"title": "Rappel"}}],
        ["plugin:image|new", {"rgba": "AQID/w==", "width": 1, "height": 1}],
    ]
    assert result["rid"] == 5
    assert result["name"] == "Talvero"
