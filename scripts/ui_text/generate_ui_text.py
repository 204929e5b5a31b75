#!/usr/bin/python3
"""Writes the UI text table's C++ sources from the row lists.

Usage: generate_ui_text.py ROW_LIST.md OUT_DIR

The row list holds one line per row, in declaration order:
    - "中文" → "English" (notes)
    - "中文" → unchanged (notes)
    - "中文" → identifier "role_name" (notes)
grouped under lines "Shown by ...: N rows." and "Owner (`class`):". Quoted
texts use C escapes (\\n, \\\\, \\"), which go into the C++ literals as
they stand. The output (ui_text.h, ui_text_rows.cpp) is committed; the build
never runs this script.
"""
import re
import sys

QUOTED = r'"((?:[^"\\]|\\.)*)"'
ROW = re.compile(r'^- ' + QUOTED + r' → (?:' + QUOTED + r'|(unchanged)|identifier '
                 + QUOTED + r')(?: \((.*)\))?$')
GROUP = re.compile(r'^Shown by (.*?)(?: \(subsystem \d+\))?: \d+ rows\.$')
CORE_NUMBER = re.compile(r'core text number (\d+)')

# English rows that said something else than their Chinese row: they follow
# the Chinese text. Keyed by (Chinese, listed English).
CORRECTIONS = {
    ("请输入正确的手机号码。", "Please enter the correct email address."):
        "Please enter a valid phone number.",
    ("验证码错误，请重新输入。", "Login failed. Please try again."):
        "Incorrect verification code. Please try again.",
    ("保存成功，已生效", "Saved. Restart to apply."):
        "Saved. Now in effect.",
    ("正在使用被控端鼠标，快捷键 “%1” 可解锁鼠标", "Using remote mouse. Press Ctrl+Alt+Enter to unlock."):
        "Using remote mouse. Press \\\"%1\\\" to unlock.",
    # The client runs on Linux: it starts with the user's desktop session.
    ("开机自动启动", "Start with Windows"): "Start with the desktop session",
    # A button of the English settings page that the list left in Chinese.
    ("还原默认按键", "还原默认按键"): "Restore Default Keys",
}

# English wording of the rows that the lists name only by their role.
ROLE_WORDING = {
    "and_text": "and",
    "terminal_management_window_title": "Terminal",
    "terminal_management_device_name_placeholder": "Device name",
    "terminal_management_connecting": "Initializing connection...",
    "terminal_management_preparing_component": "Preparing terminal component...",
    "terminal_management_checking_lock": "Checking lock screen...",
    "terminal_management_component_unavailable_title": "Terminal component unavailable",
    "terminal_management_component_unavailable_body": "Please try again later.",
    "terminal_management_component_solution": "View Solution",
    "terminal_management_locked_title": "The host device is locked",
    "terminal_management_locked_body":
        "Enter the host account password to verify your identity. This does not unlock the host device.",
    "terminal_management_windows_not_logged_in_body":
        "The host device is not signed in. Enter the host account password to unlock it.",
    "terminal_management_locked_action": "Enter Password",
    "terminal_management_mac_not_logged_in_title":
        "The host Mac is not signed in to a system account\\nThe terminal cannot start",
    "terminal_management_mac_not_logged_in_body": "Sign in on the host device first.",
    "terminal_management_open_remote_control": "Open Remote Control Window",
    "terminal_management_load_sessions": "Loading terminal sessions...",
    "terminal_management_retry": "Retry",
    "terminal_management_connection_failed": "Terminal connection failed",
    "terminal_management_environment_failed": "Terminal environment check failed",
    "terminal_connection_closed": "The connection to the host device was lost.",
    "terminal_exit_remote_title": "Exit terminal remote control?",
    "terminal_exit_remote_body": "Exiting disconnects the connected terminal sessions.",
    "terminal_create_session_limit_exceeded": "Up to 5 terminal sessions can be open at the same time.",
    "terminal_password_error": "Incorrect password. Please try again.",
    "terminal_password_verify_failed": "Verification failed. Please try again.",
    "terminal_unlock_attempts_exceeded": "Incorrect password. Maximum attempts reached.",
    "terminal_exit": "Exit Terminal",
    "terminal_rename_error_empty": "Name cannot be empty",
    "terminal_rename_error_too_long": "Name cannot exceed 40 characters",
    "terminal_rename_error_invalid_character":
        "Name cannot contain control characters or < > : \\\" / \\\\ | ? *",
    "terminal_rename_error_conflict": "Name already exists",
    "terminal_rename_error_failed": "Rename failed. Please try again.",
    "terminal_kill_dialog_body": "End this terminal session?",
    "terminal_kill_dialog_confirm": "End Session",
    "terminal_connection_status_connecting": "Connecting",
    "terminal_connection_status_connected": "Connected",
    "terminal_connection_status_failed": "Connection failed",
    "terminal_session_create": "New Terminal Session",
    "terminal_session_empty":
        "Only terminal sessions created with Kerrowin are shown here\\nNo terminal is running",
    "terminal_session_rename": "Rename",
    "terminal_session_kill": "End Session",
    "terminal_password_dialog_title": "Enter Host Account Password",
    "terminal_password_dialog_body": "This does not unlock the host device.",
    "terminal_password_dialog_windows_not_logged_in_body": "The host device unlocks when verification succeeds.",
    "terminal_password_dialog_placeholder": "Enter the host account password",
    "terminal_rename_dialog_title": "Rename Terminal Session",
    "terminal_rename_dialog_limit": "Up to 40 characters",
    "terminal_rename_dialog_save": "Save Changes",
    "terminal_upgrade_prompt_title": "Terminal unavailable",
    "terminal_upgrade_prompt_content": "The terminal has been upgraded. Update the host device and try again.",
    "terminal_management_upgrade_action": "Update Now",
    "terminal_session_open": "Open Terminal",
    "terminal_session_more_actions": "More Actions",
}

# Names of rows whose text has no English words to name them by.
NAMES_BY_CHINESE = {
    "删除": "Delete",
    "与远端设备的连接已断开，请重试。": "RemoteConnectionLostRetry",
    "检查更新": "CheckForUpdates",
    "以后自动更新": "UpdateAutomaticallyLater",
    "发起远控失败": "StartRemoteControlFailed",
    "本机版本过低，建议更新至最新版，体验更多特性。": "LocalVersionOutdated",
    "以后再说": "NotNow",
    "下载并重启更新": "DownloadAndRestartToUpdate",
    "被控端版本过低": "HostVersionOutdated",
    "建议你更新被控端，体验更多新特性。": "SuggestUpdatingHost",
    "更新被控端": "UpdateHost",
    "退出远控": "ExitRemoteControl",
    "继续远控": "ContinueRemoteControl",
    "%1 × %2": "WidthByHeight",
    "当前已是最新版本": "AlreadyLatestVersion",
    "当前版本 %1": "CurrentVersion",
    "发现新版本 %1": "NewVersionFound",
    "开始更新": "StartUpdate",
    "正在更新": "Updating",
    "该设备更新失败": "DeviceUpdateFailed",
    "请在该设备重新启动HollinZo远程软件。可以 %1 帮助我们做得更好。": "RestartAppOnDevice",
    "提交反馈": "SubmitFeedback",
    "添加失败": "AddFailed",
    "最近连接": "RecentConnections",
    "清除记录": "ClearHistory",
    "收藏失败": "FavoriteFailed",
    "无法收藏本设备ID": "CannotFavoriteThisDevice",
    "自动更新": "AutoUpdate",
    "开启后会在电脑闲时自动更新，避免打扰（电脑休眠时无法更新）": "AutoUpdateHint",
    "还原默认按键": "RestoreDefaultKeys",
    "被控时解除防窥模式": "LiftPrivacyModeWhenControlled",
    "・": "Bullet",
    "。": "FullStop",
}

MAX_NAME_WORDS = 7


def camel(text):
    words = re.findall(r'[A-Za-z0-9]+', text.replace("'", ""))
    words = [w for w in words if not re.fullmatch(r'\d', w) or True]
    return ''.join(w[:1].upper() + w[1:] for w in words[:MAX_NAME_WORDS])


def unescape(text):
    return text.replace('\\n', '\n').replace('\\"', '"').replace('\\\\', '\\')


def parse(path):
    rows, group = [], None
    for line in open(path, encoding='utf-8').read().split('\n'):
        g = GROUP.match(line)
        if g:
            group = g.group(1)
            rows.append(('comment', '--- Shown by ' + group + ' ---'))
            continue
        if line.endswith('):') and '`' in line or (line.endswith(':') and not line.startswith('- ')
                                                    and group and len(line) < 200):
            rows.append(('comment', line.rstrip(':')))
            continue
        m = ROW.match(line)
        if not m:
            continue
        zh, en, unchanged, role, note = m.groups()
        if unchanged:
            en = zh
        if role:
            en = ROLE_WORDING[role]
        en = CORRECTIONS.get((zh, en), en)
        core = CORE_NUMBER.search(note or '')
        rows.append(('row', dict(zh=zh, en=en, role=role, group=group,
                                 core=int(core.group(1)) if core else None)))
    return rows


def name_rows(rows):
    by_chinese = {}
    for kind, r in rows:
        if kind == 'row' and not r['role'] and re.search(r'[A-Za-z]{2}', r['en']) and r['en'] != r['zh']:
            by_chinese.setdefault(r['zh'], r['en'])
    used = {}
    for kind, r in rows:
        if kind != 'row':
            continue
        if r['role']:
            base = camel(r['role'].replace('_', ' '))
        elif r['zh'] in NAMES_BY_CHINESE:
            base = NAMES_BY_CHINESE[r['zh']]
        elif re.search(r'[A-Za-z]{2}', r['en']):
            base = camel(r['en'])
        elif r['zh'] in by_chinese:
            base = camel(by_chinese[r['zh']])
        else:
            base = camel(r['en']) or None
        if not base:
            raise SystemExit('no name for row ' + r['zh'])
        if base[0].isdigit():
            base = 'N' + base
        used[base] = used.get(base, 0) + 1
        r['name'] = 'k' + base + (str(used[base]) if used[base] > 1 else '')


def comment_text(text):
    return unescape(text).replace('\n', ' / ')


def write(rows, out_dir):
    row_list = [r for kind, r in rows if kind == 'row']
    core = sorted((r['core'], r['name']) for r in row_list if r['core'] is not None)
    assert [n for n, _ in core] == list(range(len(core))), core
    header = [
        '// Generated by scripts/ui_text/generate_ui_text.py from the row lists; edit',
        '// the lists or the script, not this file.',
        '#pragma once',
        '',
        '#include <QString>',
        '',
        '// Every own text of the client interface. Each row is a process-wide',
        '// string that holds its Chinese text from static initialisation on;',
        '// assign_ui_texts() switches every row to English once, on the GUI thread,',
        '// before the first window exists. Afterwards the rows are read-only, so',
        '// reading them needs no lock. Users hold a row by const reference or copy',
        '// it (copies share the static literal data). The comment beside each row',
        '// is its Chinese text.',
        'namespace ui_text {',
        '',
    ]
    for kind, r in rows:
        if kind == 'comment':
            header.append('')
            header.append('// ' + r)
        else:
            header.append('extern const QString &%s;  // %s' % (r['name'], comment_text(r['zh'])))
    header += [
        '',
        'inline constexpr int kRowCount = %d;' % len(row_list),
        'inline constexpr int kCoreTextCount = %d;' % len(core),
        '',
        '// Switches every row to its English text, in declaration order. Allocates',
        '// nothing: each row takes a reference to static literal data. Calling it',
        '// again assigns the same values. GUI thread, before any reader runs.',
        'void assign_ui_texts();',
        '',
        '// The row the client core asks for by number (0 to kCoreTextCount - 1), or',
        '// nullptr for any other number.',
        'const QString *coreTextRow(int number);',
        '',
        '// The row at `index` in declaration order (0 to kRowCount - 1), or nullptr.',
        'const QString *rowAt(int index);',
        '',
        '}  // namespace ui_text',
        '',
    ]
    open(out_dir + '/ui_text.h', 'w', encoding='utf-8').write('\n'.join(header))

    src = [
        '// Generated by scripts/ui_text/generate_ui_text.py from the row lists; edit',
        '// the lists or the script, not this file.',
        '#include "client_ui/application/ui_text/ui_text.h"',
        '',
        'namespace ui_text {',
        'namespace {',
        '',
        '// The rows themselves; the header hands out const references so that only',
        '// the two writing steps below can change them.',
    ]
    for r in row_list:
        src.append('QString %s_row = QStringLiteral("%s");' % (r['name'], r['zh']))
    src += ['', '}  // namespace', '']
    for r in row_list:
        src.append('const QString &%s = %s_row;' % (r['name'], r['name']))
    src += ['', 'void assign_ui_texts()', '{']
    for r in row_list:
        src.append('    %s_row = QStringLiteral("%s");' % (r['name'], r['en']))
    src += ['}', '', 'const QString *coreTextRow(int number)', '{',
            '    static const QString *const rows[] = {']
    for _, name in core:
        src.append('        &%s,' % name)
    src += ['    };', '    if (number < 0 || number >= kCoreTextCount)', '        return nullptr;',
            '    return rows[number];', '}', '',
            'const QString *rowAt(int index)', '{', '    static const QString *const rows[] = {']
    for r in row_list:
        src.append('        &%s_row,' % r['name'])
    src += ['    };', '    static_assert(sizeof(rows) / sizeof(rows[0]) == kRowCount);',
            '    if (index < 0 || index >= kRowCount)', '        return nullptr;',
            '    return rows[index];', '}', '', '}  // namespace ui_text', '']
    open(out_dir + '/ui_text_rows.cpp', 'w', encoding='utf-8').write('\n'.join(src))


def main():
    rows = parse(sys.argv[1])
    name_rows(rows)
    write(rows, sys.argv[2])


if __name__ == '__main__':
    main()
