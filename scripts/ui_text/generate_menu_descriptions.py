#!/usr/bin/python3
"""Writes the compiled-in menu descriptions (menu_resources.cpp) from their
listing, naming text fields by the rows of the UI text table.

Usage: generate_menu_descriptions.py ROW_LIST.md MENU_LIST.md OUT.cpp

MENU_LIST.md holds one block per description:
    *Resource "new_menu.xml"* (root `menu_name` "new_menu"; ...).
    - `display` ("menu"): check_state "true"; text "显示" → "Display"; 4 children:
      - `follow_local` ("radio_button"): ...
Children are indented by two spaces per level. Text fields give a row by
its Chinese and English texts; the output points at that row. The output is
committed; the build never runs this script.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(__file__))
import generate_ui_text  # noqa: E402

Q = r'"((?:[^"\\]|\\.)*)"'
RESOURCE = re.compile(r'^\*Resource "([^"]+)"\* \(root `menu_name` "([^"]+)"')
ITEM = re.compile(r'^( *)- `([^`]+)` \("([^"]+)"\)(?:: (.*))?$')
FIELD = re.compile(r'(\w+) (?:' + Q + r'(?: → (?:' + Q + r'|(unchanged)))?|`([^`]*)`|(-?\d+))(?:; |$)')
COUNT = re.compile(r'(\d+) child(?:ren)?:$')

TEXT_FIELDS = ('text', 'notice_text', 'text_follow_tips', 'checked_notice_text', 'unchecked_notice_text')
FIELDS = ('menu_name', 'check_state', 'type', 'text', 'notice_text', 'text_follow_tips', 'left_icon',
          'text_follow_icon', 'right_icon', 'right_icon_mode', 'method', 'show_method', 'group_id', 'depends_on',
          'visible', 'submenu_flag', 'deferred', 'shortcut', 'checked_notice_text', 'unchecked_notice_text',
          'red_text', 'item_width', 'max_height', 'text_left', 'string_param', 'int_param', 'int_param_ex')


def row_names(row_list):
    rows = generate_ui_text.parse(row_list)
    generate_ui_text.name_rows(rows)
    by_pair, by_chinese = {}, {}
    for kind, r in rows:
        if kind != 'row':
            continue
        by_pair.setdefault((r['zh'], r['en']), r['name'])
        by_chinese.setdefault(r['zh'], r['name'])
    return by_pair, by_chinese


def parse_menus(path, by_pair, by_chinese):
    menus, stack = [], []
    for line in open(path, encoding='utf-8').read().split('\n'):
        m = RESOURCE.match(line)
        if m:
            menus.append(dict(resource=m.group(1), name=m.group(2), items=[]))
            stack = []
            continue
        m = ITEM.match(line)
        if not m or not menus:
            continue
        depth = len(m.group(1)) // 2
        item = dict(fields={'menu_name': ('str', m.group(2)), 'type': ('str', m.group(3))}, children=[])
        rest = m.group(4) or ''
        rest = COUNT.sub('', rest).rstrip('; ')
        for f in FIELD.finditer(rest):
            key, value, english, unchanged, code, number = f.groups()
            if key in TEXT_FIELDS:
                english = value if unchanged else english
                name = by_pair.get((value, english)) or by_chinese.get(value)
                if not name:
                    raise SystemExit('no row for %s %r' % (key, value))
                item['fields'][key] = ('row', name)
            else:
                item['fields'][key] = ('str', value if value is not None else code if code is not None else number)
        del stack[depth:]
        (stack[-1]['children'] if stack else menus[-1]['items']).append(item)
        stack.append(item)
    return menus


def c_string(value):
    return '"' + value.replace('\\', '\\\\').replace('"', '\\"') + '"'


def emit_items(items, prefix, out):
    """Writes child arrays first (depth first) and returns the array name."""
    child_arrays = []
    for i, item in enumerate(items):
        child_arrays.append(emit_items(item['children'], '%s_%d' % (prefix, i), out)
                            if item['children'] else None)
    lines = ['const MenuResourceItem %s[] = {' % prefix]
    for item, children in zip(items, child_arrays):
        values = []
        for key in FIELDS:
            kind_value = item['fields'].get(key)
            if kind_value is None:
                values.append('nullptr')
            elif kind_value[0] == 'row':
                values.append('&ui_text::' + kind_value[1])
            else:
                values.append(c_string(kind_value[1]))
        values.append(children or 'nullptr')
        values.append('%d' % len(item['children']))
        lines.append('    {' + ', '.join(values) + '},')
    lines.append('};')
    out.append('\n'.join(lines))
    return prefix


def main():
    by_pair, by_chinese = row_names(sys.argv[1])
    menus = parse_menus(sys.argv[2], by_pair, by_chinese)
    out = []
    table = []
    for menu in menus:
        stem = 'k' + ''.join(w.capitalize() for w in re.split(r'[_.]', menu['resource'].replace('.xml', '')))
        array = emit_items(menu['items'], stem + 'Items', out)
        out.append('const MenuResource %s = {%s, %s, %d};' % (stem, c_string(menu['name']), array,
                                                               len(menu['items'])))
        table.append((menu['resource'], stem))
    source = [
        '// Generated by scripts/ui_text/generate_menu_descriptions.py from the menu',
        '// listing; edit the listing or the script, not this file.',
        '#include "client_ui/uikit/menu/menu_resource.h"',
        '',
        '#include "client_ui/application/ui_text/ui_text.h"',
        '',
        '#include <QString>',
        '',
        'namespace ui_kit {',
        'namespace {',
        '',
        '// Fields in declaration order: menu_name, check_state, type, text,',
        '// notice_text, text_follow_tips, left_icon, text_follow_icon, right_icon,',
        '// right_icon_mode, method, show_method, group_id, depends_on, visible,',
        '// submenu_flag, deferred, shortcut, checked_notice_text,',
        '// unchecked_notice_text, red_text, item_width, max_height, text_left,',
        '// string_param, int_param, int_param_ex, children, child_count.',
        '',
        '\n\n'.join(out),
        '',
        'struct NamedResource {',
        '    const char* name;',
        '    const MenuResource* resource;',
        '};',
        '',
        'const NamedResource kResources[] = {',
    ]
    source += ['    {%s, &%s},' % (c_string(name), stem) for name, stem in table]
    source += [
        '};',
        '',
        '}  // namespace',
        '',
        'const MenuResource* findMenuResource(const QString& resourceName)',
        '{',
        '    for (const NamedResource& entry : kResources) {',
        '        if (resourceName == QLatin1String(entry.name))',
        '            return entry.resource;',
        '    }',
        '    return nullptr;',
        '}',
        '',
        '}  // namespace ui_kit',
        '',
    ]
    open(sys.argv[3], 'w', encoding='utf-8').write('\n'.join(source))


if __name__ == '__main__':
    main()
