'''python-dbusmock template: a GNOME compositor's display configuration,
remote desktop and screen cast services in one process.

The process owns org.gnome.Mutter.DisplayConfig (the template's name) and
also org.gnome.Mutter.RemoteDesktop and org.gnome.Mutter.ScreenCast, and can
listen on the Wayland and PipeWire socket paths it is given, so a client that
pins every service to the compositor behind the Wayland socket accepts it.

Parameters (JSON object given with --parameters):
  wayland_socket   path of a listening socket standing for the compositor
  pipewire_socket  path of a listening socket standing for PipeWire
  state            keys of DEFAULT_STATE to replace
  switches         initial values of the switches below
  become_uid       user (and group) id to take after joining the bus as root
                   and before listening on the sockets

Switches (org.orvo.MutterMock.SetSwitch):
  reject_verify    ApplyMonitorsConfig method 0 fails
  reject_apply     ApplyMonitorsConfig method 1 fails
  ignore_apply     method 1 answers but the state stays as it was
  node_id          PipeWire node id of the next stream (0: 40 + stream number)
  stream_added     streams announce their node when started (default true)
  stream_survives_stop  a stopped stream object stays on the bus
  refuse_key       NotifyKeyboardKeycode of this key code fails (0: none)
  refuse_button    NotifyPointerButton of this button fails (0: none)
  record_error     RecordMonitor fails with this D-Bus error name (empty: none)

A pressed Num Lock (69) or Caps Lock (58) key toggles the remote desktop
session's NumLockState or CapsLockState.

Every call to a service is written to a journal (org.orvo.MutterMock.Journal)
as one line: the method and its arguments separated by spaces.
'''

import copy
import json
import os
import socket

import dbus
import dbus.service

from dbusmock import mockobject

BUS_NAME = 'org.gnome.Mutter.DisplayConfig'
MAIN_OBJ = '/org/gnome/Mutter/DisplayConfig'
MAIN_IFACE = 'org.gnome.Mutter.DisplayConfig'
SYSTEM_BUS = False

CONTROL_IFACE = 'org.orvo.MutterMock'
RD_NAME = 'org.gnome.Mutter.RemoteDesktop'
RD_PATH = '/org/gnome/Mutter/RemoteDesktop'
RD_SESSION_IFACE = 'org.gnome.Mutter.RemoteDesktop.Session'
SC_NAME = 'org.gnome.Mutter.ScreenCast'
SC_PATH = '/org/gnome/Mutter/ScreenCast'
SC_SESSION_IFACE = 'org.gnome.Mutter.ScreenCast.Session'
SC_STREAM_IFACE = 'org.gnome.Mutter.ScreenCast.Stream'
INVALID = 'org.freedesktop.DBus.Error.InvalidArgs'
FAILED = 'org.freedesktop.DBus.Error.Failed'

DEFAULT_STATE = {
    'layout_mode': 1,
    'supports_changing_layout_mode': False,
    'global_scale_required': False,
    'monitors': [{
        'spec': ['DP-1', 'ACM', 'Acme 24', 'S1'],
        'display_name': 'Acme 24"',
        'builtin': False,
        'modes': [
            {'id': '1920x1080@60', 'width': 1920, 'height': 1080, 'rate': 60.0, 'preferred': 1.0,
             'scales': [1.0, 1.25, 2.0], 'current': True},
            {'id': '1920x1080@50', 'width': 1920, 'height': 1080, 'rate': 50.0, 'preferred': 1.0,
             'scales': [1.0, 1.25, 2.0]},
            {'id': '1280x1024@60', 'width': 1280, 'height': 1024, 'rate': 60.0, 'preferred': 1.0,
             'scales': [1.0]},
        ],
    }],
    'logical': [{'x': 0, 'y': 0, 'scale': 1.0, 'transform': 0, 'primary': True, 'monitors': ['DP-1']}],
}

_keep = []  # bus names and sockets that must live as long as the process
_journal = []
_switches = {'reject_verify': False, 'reject_apply': False, 'ignore_apply': False, 'node_id': 0,
             'stream_added': True, 'stream_survives_stop': False,
             'refuse_key': 0, 'refuse_button': 0, 'record_error': ''}
_lock_properties = {69: 'NumLockState', 58: 'CapsLockState'}
_state = {}
_serial = [1]
_counter = [0]
_rd_sessions = {}  # path -> {'id': str, 'started': bool}
_sc_sessions = {}  # path -> {'rd': rd path or '', 'started': bool, 'streams': [paths]}
_streams = {}      # path -> {'session': path, 'connector': str, 'node': int}


def _note(*words):
    _journal.append(' '.join(str(w) for w in words))


def _next():
    _counter[0] += 1
    return _counter[0]


def _fail(message, name=FAILED):
    raise dbus.exceptions.DBusException(message, name=name)


def _monitor(connector):
    for monitor in _state['monitors']:
        if monitor['spec'][0] == connector:
            return monitor
    return None


def _current_mode(monitor):
    for mode in monitor['modes']:
        if mode.get('current'):
            return mode
    return None


def _state_reply():
    monitors = []
    for monitor in _state['monitors']:
        modes = []
        for mode in monitor['modes']:
            props = dbus.Dictionary({}, signature='sv')
            if mode.get('current'):
                props['is-current'] = dbus.Boolean(True)
            if mode.get('preferred_mode'):
                props['is-preferred'] = dbus.Boolean(True)
            modes.append(dbus.Struct((mode['id'], dbus.Int32(mode['width']), dbus.Int32(mode['height']),
                                      dbus.Double(mode['rate']), dbus.Double(mode['preferred']),
                                      dbus.Array([dbus.Double(s) for s in mode['scales']], signature='d'), props)))
        props = dbus.Dictionary({}, signature='sv')
        if 'display_name' in monitor:
            props['display-name'] = dbus.String(monitor['display_name'])
        props['is-builtin'] = dbus.Boolean(monitor.get('builtin', False))
        if 'underscanning' in monitor:
            props['is-underscanning'] = dbus.Boolean(monitor['underscanning'])
        monitors.append(dbus.Struct((dbus.Struct(tuple(monitor['spec'])),
                                     dbus.Array(modes, signature='(siiddada{sv})'), props)))
    logical = []
    for entry in _state['logical']:
        specs = [dbus.Struct(tuple(_monitor(c)['spec'])) for c in entry['monitors']]
        logical.append(dbus.Struct((dbus.Int32(entry['x']), dbus.Int32(entry['y']), dbus.Double(entry['scale']),
                                    dbus.UInt32(entry['transform']), dbus.Boolean(entry['primary']),
                                    dbus.Array(specs, signature='(ssss)'), dbus.Dictionary({}, signature='sv'))))
    props = dbus.Dictionary({
        'layout-mode': dbus.UInt32(_state['layout_mode']),
        'supports-changing-layout-mode': dbus.Boolean(_state['supports_changing_layout_mode']),
        'global-scale-required': dbus.Boolean(_state['global_scale_required']),
    }, signature='sv')
    return (dbus.UInt32(_serial[0]), dbus.Array(monitors, signature='((ssss)a(siiddada{sv})a{sv})'),
            dbus.Array(logical, signature='(iiduba(ssss)a{sv})'), props)


def get_current_state(_self):
    _note('GetCurrentState')
    return _state_reply()


def _check_config(logical):
    '''The new logical layout, or a D-Bus error.'''
    seen = set()
    layout = []
    for (x, y, scale, transform, primary, members) in logical:
        if transform > 7 or scale <= 0:
            _fail('bad logical monitor', INVALID)
        entry = {'x': int(x), 'y': int(y), 'scale': float(scale), 'transform': int(transform),
                 'primary': bool(primary), 'monitors': [], 'modes': {}}
        for (connector, mode_id, _props) in members:
            monitor = _monitor(str(connector))
            if monitor is None or connector in seen:
                _fail('unknown or repeated monitor ' + connector, INVALID)
            seen.add(str(connector))
            modes = [m for m in monitor['modes'] if m['id'] == mode_id]
            if not modes:
                _fail('unknown mode ' + mode_id, INVALID)
            if not any(abs(s - scale) <= 0.00001 for s in modes[0]['scales']):
                _fail('scale not supported', INVALID)
            entry['monitors'].append(str(connector))
            entry['modes'][str(connector)] = str(mode_id)
        if not entry['monitors']:
            _fail('empty logical monitor', INVALID)
        layout.append(entry)
    return layout


def apply_monitors_config(_self, serial, method, logical, _properties):
    _note('ApplyMonitorsConfig', int(method))
    if serial != _serial[0]:
        _fail('stale serial', INVALID)
    layout = _check_config(logical)
    if method == 0:
        if _switches['reject_verify']:
            _fail('verify refused', INVALID)
        return
    if method != 1 or _switches['reject_apply']:
        _fail('apply refused')
    if _switches['ignore_apply']:
        return
    for entry in layout:
        for connector, mode_id in entry.pop('modes').items():
            for mode in _monitor(connector)['modes']:
                mode['current'] = mode['id'] == mode_id
    _state['logical'] = layout
    _serial[0] += 1
    mockobject.objects[MAIN_OBJ].EmitSignal(MAIN_IFACE, 'MonitorsChanged', '', [])


# Remote desktop ---------------------------------------------------------

def _rd_session_methods():
    def start(self):
        _note('RemoteDesktop.Start')
        _rd_sessions[self.path]['started'] = True
        for path, session in _sc_sessions.items():
            if session['rd'] == self.path:
                session['started'] = True
                for stream in session['streams']:
                    _announce(stream)

    def stop(self):
        _note('RemoteDesktop.Stop')
        _close_rd(self.path)

    def notifier(name):
        def notify(_self, *args):
            _note(name, *[_word(a) for a in args])
        return notify

    def keycode(self, code, pressed):
        if _switches['refuse_key'] and code == _switches['refuse_key']:
            _fail('key refused')
        _note('NotifyKeyboardKeycode', _word(code), _word(pressed))
        lock = _lock_properties.get(int(code))
        if pressed and lock:
            props = self.props[RD_SESSION_IFACE]
            props[lock] = dbus.Boolean(not props[lock])

    def button(_self, code, pressed):
        if _switches['refuse_button'] and code == _switches['refuse_button']:
            _fail('button refused')
        _note('NotifyPointerButton', _word(code), _word(pressed))

    return [('Start', '', '', start), ('Stop', '', '', stop),
            ('NotifyKeyboardKeycode', 'ub', '', keycode),
            ('NotifyPointerButton', 'ib', '', button),
            ('NotifyPointerMotionAbsolute', 'sdd', '', notifier('NotifyPointerMotionAbsolute')),
            ('NotifyPointerMotionRelative', 'dd', '', notifier('NotifyPointerMotionRelative')),
            ('NotifyPointerAxis', 'ddu', '', notifier('NotifyPointerAxis'))]


def _word(value):
    if isinstance(value, bool) or isinstance(value, dbus.Boolean):
        return 'true' if value else 'false'
    if isinstance(value, float):
        return f'{value:g}'
    return str(value)


def rd_create_session(self):
    number = _next()
    path = f'{RD_PATH}/Session/u{number}'
    _note('RemoteDesktop.CreateSession', path)
    mockobject.objects[MAIN_OBJ].AddObject(path, RD_SESSION_IFACE, {
        'SessionId': dbus.String(f'rd-{number}'),
        'NumLockState': dbus.Boolean(False),
        'CapsLockState': dbus.Boolean(False),
    }, _rd_session_methods())
    _rd_sessions[path] = {'id': f'rd-{number}', 'started': False}
    return dbus.ObjectPath(path)


def _close_rd(path):
    if path not in _rd_sessions:
        return
    mockobject.objects[path].EmitSignal(RD_SESSION_IFACE, 'Closed', '', [])
    for sc_path, session in list(_sc_sessions.items()):
        if session['rd'] == path:
            _close_sc(sc_path)
    del _rd_sessions[path]
    mockobject.objects[MAIN_OBJ].RemoveObject(path)


# Screen cast ------------------------------------------------------------

def _stream_size(connector):
    for entry in _state['logical']:
        if connector in entry['monitors']:
            mode = _current_mode(_monitor(connector))
            width, height = mode['width'], mode['height']
            if entry['transform'] % 2 == 1:
                width, height = height, width
            if _state['layout_mode'] == 1:
                width, height = round(width / entry['scale']), round(height / entry['scale'])
            return entry, width, height
    return None, 0, 0


def _stream_parameters(connector):
    entry, width, height = _stream_size(connector)
    x, y = (entry['x'], entry['y']) if entry else (0, 0)
    return dbus.Dictionary({'size': dbus.Struct((dbus.Int32(width), dbus.Int32(height))),
                            'position': dbus.Struct((dbus.Int32(x), dbus.Int32(y)))}, signature='sv')


def _announce(stream_path):
    if not _switches['stream_added'] or stream_path not in mockobject.objects:
        return
    node = _streams[stream_path]['node']
    mockobject.objects[stream_path].EmitSignal(SC_STREAM_IFACE, 'PipeWireStreamAdded', 'u', [dbus.UInt32(node)])


def _stream_methods():
    def start(self):
        _note('Stream.Start', _streams[self.path]['connector'])
        _announce(self.path)

    def stop(self):
        _note('Stream.Stop', _streams[self.path]['connector'])
        if not _switches['stream_survives_stop']:
            _remove_stream(self.path)

    return [('Start', '', '', start), ('Stop', '', '', stop)]


def _remove_stream(path):
    stream = _streams.pop(path, None)
    if stream is None:
        return
    session = _sc_sessions.get(stream['session'])
    if session and path in session['streams']:
        session['streams'].remove(path)
    mockobject.objects[MAIN_OBJ].RemoveObject(path)


def _sc_session_methods():
    def record_monitor(self, connector, properties):
        cursor = int(properties.get('cursor-mode', -1))
        _note('RecordMonitor', connector, f'cursor-mode={cursor}')
        if _switches['record_error']:
            _fail('recording refused', str(_switches['record_error']))
        if _monitor(str(connector)) is None:
            _fail('unknown monitor ' + connector, INVALID)
        number = _next()
        path = f'{SC_PATH}/Stream/u{number}'
        node = _switches['node_id'] or 40 + number
        mockobject.objects[MAIN_OBJ].AddObject(path, SC_STREAM_IFACE,
                                               {'Parameters': _stream_parameters(str(connector))}, _stream_methods())
        _streams[path] = {'session': self.path, 'connector': str(connector), 'node': int(node)}
        _sc_sessions[self.path]['streams'].append(path)
        return dbus.ObjectPath(path)

    def start(self):
        _note('ScreenCast.Start')
        session = _sc_sessions[self.path]
        if session['rd']:
            _fail('start the remote desktop session instead')
        session['started'] = True
        for stream in session['streams']:
            _announce(stream)

    def stop(self):
        _note('ScreenCast.Stop')
        _close_sc(self.path)

    return [('RecordMonitor', 'sa{sv}', 'o', record_monitor), ('Start', '', '', start), ('Stop', '', '', stop)]


def sc_create_session(self, properties):
    rd_id = str(properties.get('remote-desktop-session-id', ''))
    number = _next()
    path = f'{SC_PATH}/Session/u{number}'
    _note('ScreenCast.CreateSession', rd_id or '-')
    rd_path = ''
    if rd_id:
        matches = [p for p, s in _rd_sessions.items() if s['id'] == rd_id]
        if not matches:
            _fail('unknown remote desktop session', INVALID)
        rd_path = matches[0]
    mockobject.objects[MAIN_OBJ].AddObject(path, SC_SESSION_IFACE, {}, _sc_session_methods())
    _sc_sessions[path] = {'rd': rd_path, 'started': False, 'streams': []}
    return dbus.ObjectPath(path)


def _close_sc(path):
    session = _sc_sessions.pop(path, None)
    if session is None:
        return
    mockobject.objects[path].EmitSignal(SC_SESSION_IFACE, 'Closed', '', [])
    for stream in list(session['streams']):
        _remove_stream(stream)
    mockobject.objects[MAIN_OBJ].RemoveObject(path)


# Test control -------------------------------------------------------------

def journal(_self):
    return dbus.Array(_journal, signature='s')


def clear_journal(_self):
    del _journal[:]


def set_switch(_self, name, value):
    _switches[str(name)] = value


def set_state(_self, text):
    global _state
    _state = json.loads(text)
    _serial[0] += 1
    for path, stream in list(_streams.items()):
        if _monitor(stream['connector']) is not None:
            mockobject.objects[path].props[SC_STREAM_IFACE]['Parameters'] = _stream_parameters(stream['connector'])
    mockobject.objects[MAIN_OBJ].EmitSignal(MAIN_IFACE, 'MonitorsChanged', '', [])


def remove_stream(_self, connector):
    '''A monitor unplugged: its stream object goes away, then the layout changes.'''
    for path, stream in list(_streams.items()):
        if stream['connector'] == connector:
            _remove_stream(path)
    mockobject.objects[MAIN_OBJ].EmitSignal(MAIN_IFACE, 'MonitorsChanged', '', [])


def close_sessions(_self):
    for path in list(_rd_sessions):
        _close_rd(path)
    for path in list(_sc_sessions):
        _close_sc(path)


def stream_nodes(_self):
    return dbus.Array([dbus.UInt32(s['node']) for s in _streams.values()], signature='u')


def _listen(path):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(path)
    sock.listen(64)
    _keep.append(sock)


def load(mock, parameters):
    global _state
    _state = copy.deepcopy(DEFAULT_STATE)
    _state.update(parameters.get('state', {}))
    _switches.update(parameters.get('switches', {}))
    if 'become_uid' in parameters:
        uid = int(parameters['become_uid'])
        os.setgroups([])
        os.setresgid(uid, uid, uid)
        os.setresuid(uid, uid, uid)
    for key in ('wayland_socket', 'pipewire_socket'):
        if parameters.get(key):
            _listen(str(parameters[key]))
    bus = mock.connection
    for name in (RD_NAME, SC_NAME):
        _keep.append(dbus.service.BusName(name, bus, allow_replacement=True, replace_existing=True,
                                          do_not_queue=True))

    mock.AddMethod(MAIN_IFACE, 'GetCurrentState', '', 'ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}',
                   get_current_state)
    mock.AddMethod(MAIN_IFACE, 'ApplyMonitorsConfig', 'uua(iiduba(ssa{sv}))a{sv}', '', apply_monitors_config)

    mock.AddObject(RD_PATH, RD_NAME, {'Version': dbus.Int32(1)},
                   [('CreateSession', '', 'o', rd_create_session)])
    mock.AddObject(SC_PATH, SC_NAME, {'Version': dbus.Int32(4)},
                   [('CreateSession', 'a{sv}', 'o', sc_create_session)])

    # Last: the test waits for the control interface to answer before it
    # starts, so everything above must be in place by then.
    mock.AddMethod(CONTROL_IFACE, 'Journal', '', 'as', journal)
    mock.AddMethod(CONTROL_IFACE, 'ClearJournal', '', '', clear_journal)
    mock.AddMethod(CONTROL_IFACE, 'SetSwitch', 'sv', '', set_switch)
    mock.AddMethod(CONTROL_IFACE, 'SetState', 's', '', set_state)
    mock.AddMethod(CONTROL_IFACE, 'RemoveStream', 's', '', remove_stream)
    mock.AddMethod(CONTROL_IFACE, 'CloseSessions', '', '', close_sessions)
    mock.AddMethod(CONTROL_IFACE, 'StreamNodes', '', 'au', stream_nodes)
