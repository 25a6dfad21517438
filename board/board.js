// SPDX-License-Identifier: GPL-3.0-or-later
// The department's board: subscribes to <prefix>/+/# on the broker and keeps
// one card per bay from its state, live, activity and report messages.
// Whatever arrives is data from the network: it only ever goes into the page
// as text, never as markup.
'use strict';

(function () {
  const params = new URLSearchParams(window.location.search);
  const prefix = (params.get('prefix') || 'kv7300').replace(/^\/+|\/+$/g, '');
  const broker = params.get('broker') || defaultBroker();
  const english = (params.get('lang') || navigator.language || '').toLowerCase().indexOf('zh') !== 0;
  // A bay gone for longer than this fades out (grey=SECONDS, a minute by default).
  const greySeconds = Number(params.get('grey'));
  const greyAfterMs = (isFinite(greySeconds) && greySeconds > 0 ? greySeconds : 60) * 1000;

  const texts = {
    zh: {
      title: 'KV7300 试验台', connecting: '正在连接 {0} …', connected: '已连接 {0}',
      down: '与 {0} 的连接中断, 正在重连 …', count: '{0} 个试验台',
      badBroker: '服务器地址无效 (应为 ws://主机:端口 或 wss://主机:端口): {0}',
      empty: '还没有试验台发布数据 (主题 {0}/+/#)', online: '在线', offline: '离线',
      link: { connected: '仪表已连接', reconnecting: '仪表重连中', disconnected: '仪表未连接' },
      kind: {
        idle: '空闲', trend: '趋势采集', guided: '自动采集稳态', sequence: '自动试验', step: '突加/突卸试验',
        record: '录波试验', modulation: '波动试验', setting: '整定试验'
      },
      set: '机组', report: '上次报告', noReport: '还没有报告',
      conclusion: { pass: '合格', fail: '不合格', incomplete: '未完成' },
      updated: '数据 {0}', offlineSince: '离线自 {0}', archive: '档案 #{0}', voltage: '电压', current: '电流',
      power: '功率', frequency: '频率'
    },
    en: {
      title: 'KV7300 bays', connecting: 'Connecting to {0} …', connected: 'Connected to {0}',
      down: 'Connection to {0} lost, reconnecting …', count: '{0} bays',
      badBroker: 'Broker address not usable (ws://host:port or wss://host:port): {0}',
      empty: 'No bay has published yet (topics {0}/+/#)', online: 'Online', offline: 'Offline',
      link: { connected: 'Meter connected', reconnecting: 'Meter reconnecting', disconnected: 'Meter not connected' },
      kind: {
        idle: 'Idle', trend: 'Trend', guided: 'Guided steady state', sequence: 'Automatic sequence',
        step: 'Load step test', record: 'Waveform record', modulation: 'Modulation test', setting: 'Setting test'
      },
      set: 'Set', report: 'Last report', noReport: 'No report yet',
      conclusion: { pass: 'Pass', fail: 'Fail', incomplete: 'Incomplete' },
      updated: 'Data {0}', offlineSince: 'Offline since {0}', archive: 'Archive #{0}', voltage: 'Voltage',
      current: 'Current', power: 'Power', frequency: 'Frequency'
    }
  };
  const t = english ? texts.en : texts.zh;
  document.documentElement.lang = english ? 'en' : 'zh';

  const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
  const bays = new Map();
  const main = document.getElementById('bays');

  function defaultBroker() {
    // The page comes from the broker's own websockets listener.
    if (window.location.protocol === 'http:' || window.location.protocol === 'https:')
      return (window.location.protocol === 'https:' ? 'wss://' : 'ws://') + window.location.host;
    return 'ws://localhost:9001';
  }

  function fill(text, value) {
    // As a function, so that a '$&' in the value stays as it is.
    return text.replace('{0}', () => value);
  }

  // The broker as the header names it: without the password of a
  // user:password@ part, the board being on a wall for all to see.
  function withoutPassword(url) {
    const scheme = url.indexOf('://');
    const start = scheme >= 0 ? scheme + 3 : 0;
    const at = url.lastIndexOf('@');
    const colon = url.indexOf(':', start);
    return at < start || colon < 0 || colon > at ? url : url.slice(0, colon) + url.slice(at);
  }

  // A websockets address, the only kind a browser reaches a broker by;
  // anything else MQTT.js refuses outright or takes for another address.
  function usable(url) {
    try {
      const u = new URL(url);
      return (u.protocol === 'ws:' || u.protocol === 'wss:') && u.hostname !== '';
    } catch (e) {
      return false;
    }
  }

  function element(tag, className, parent) {
    const e = document.createElement(tag);
    if (className)
      e.className = className;
    if (parent)
      parent.appendChild(e);
    return e;
  }

  // Decimals as the program's live page chooses them.
  function shown(value) {
    if (typeof value !== 'number' || !isFinite(value))
      return '—';
    const m = Math.abs(value);
    if (m >= 1000000)
      return String(Number(value.toPrecision(8)));
    if (m >= 1000)
      return value.toFixed(1);
    if (m >= 10)
      return value.toFixed(2);
    if (m >= 1)
      return value.toFixed(3);
    if (m >= 0.001)
      return value.toFixed(4);
    return value.toFixed(6);
  }

  function clock(ms) {
    if (!isFinite(ms))
      return '—';
    const d = new Date(ms);
    const two = (n) => String(n).padStart(2, '0');
    const time = two(d.getHours()) + ':' + two(d.getMinutes()) + ':' + two(d.getSeconds());
    const today = new Date();
    if (d.toDateString() === today.toDateString())
      return time;
    return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate()) + ' ' + time;
  }

  function numbers(values, keys) {
    return keys.map((k) => values[k]).filter((v) => typeof v === 'number' && isFinite(v));
  }

  // U, I, P and f of a live message: the averages and the total where the
  // block has them, else worked out from the phases it has.
  function quantities(values) {
    const mean = (list) => (list.length ? list.reduce((a, b) => a + b, 0) / list.length : NaN);
    const sum = (list) => (list.length ? list.reduce((a, b) => a + b, 0) : NaN);
    const one = (key, fallback) => (typeof values[key] === 'number' ? values[key] : fallback);
    return {
      U: one('SU', mean(numbers(values, ['U1', 'U2', 'U3']))),
      I: one('SI', mean(numbers(values, ['I1', 'I2', 'I3']))),
      P: one('SP', sum(numbers(values, ['P1', 'P2', 'P3']))) / 1000,
      f: one('F1', one('SF', NaN))
    };
  }

  function makeCard(name) {
    const card = element('section', 'card');
    card.dataset.bay = name;
    const head = element('div', 'head', card);
    const title = element('div', 'bay', head);
    title.textContent = name;
    title.title = name;
    const online = element('span', 'chip', head);
    const link = element('span', 'chip', head);
    const values = element('div', 'values', card);
    const pairs = [element('div', 'pair', values), element('div', 'pair', values)];
    const cells = {};
    [['U', t.voltage, 'V'], ['I', t.current, 'A'], ['P', t.power, 'kW'], ['f', t.frequency, 'Hz']].forEach((q, index) => {
      const cell = element('div', 'value', pairs[index >> 1]);
      cell.title = q[1];
      element('div', 'q', cell).textContent = q[0];
      const n = element('span', 'n', cell);
      n.dataset.q = q[0];
      n.textContent = '—';
      element('span', 'u', cell).textContent = q[2];
      cells[q[0]] = n;
    });
    const activity = element('div', 'activity', card);
    const kind = element('div', 'kind', activity);
    const text = element('div', 'text', activity);
    const bar = element('div', 'bar none', activity);
    const fillBar = element('div', '', bar);
    const set = element('div', 'set', card);
    const report = element('div', 'report', card);
    const foot = element('div', 'foot', card);
    const updated = element('span', '', foot);
    const since = element('span', '', foot);
    return { card, online, link, cells, kind, text, bar, fillBar, set, report, updated, since };
  }

  function bay(name) {
    let b = bays.get(name);
    if (!b) {
      b = { name, state: null, live: null, liveAt: NaN, activity: null, report: null, offlineSince: NaN };
      b.view = makeCard(name);
      bays.set(name, b);
      place();
    }
    return b;
  }

  // Cards by bay name, numbers in names counted as numbers (Bay 2 before Bay 10).
  function place() {
    const names = Array.from(bays.keys()).sort(collator.compare);
    main.textContent = '';
    names.forEach((n) => main.appendChild(bays.get(n).view.card));
    if (!names.length)
      element('div', 'empty', main).textContent = fill(t.empty, prefix);
    document.getElementById('count').textContent = names.length ? fill(t.count, names.length) : '';
  }

  function render(b) {
    const v = b.view;
    const s = b.state || {};
    const online = s.online !== false;
    v.card.dataset.online = b.state ? String(online) : '';
    v.card.classList.toggle('offline', Boolean(b.state) && !online);
    v.online.className = 'chip ' + (online ? 'on' : 'off');
    v.online.textContent = b.state ? (online ? t.online : t.offline) : '';
    const link = online && typeof s.link === 'string' && t.link[s.link] ? s.link : '';
    v.link.className = 'chip' + (link ? ' link-' + link : '');
    v.link.textContent = link ? t.link[link] + (s.port && link !== 'disconnected' ? ' · ' + s.port : '') : '';
    v.link.title = v.link.textContent;
    v.link.hidden = !link;

    const q = b.live && b.live.values && typeof b.live.values === 'object' ? quantities(b.live.values) : {};
    Object.keys(v.cells).forEach((k) => { v.cells[k].textContent = shown(q[k]); });

    const a = b.activity || {};
    const kind = typeof a.kind === 'string' ? a.kind : 'idle';
    const progress = typeof a.progress === 'number' && isFinite(a.progress) ? Math.min(1, Math.max(0, a.progress)) : null;
    v.kind.textContent = (t.kind[kind] || kind) + (progress !== null ? ' · ' + Math.round(progress * 100) + '%' : '');
    v.kind.dataset.kind = kind;
    v.text.textContent = typeof a.text === 'string' ? a.text : '';
    v.bar.className = 'bar' + (progress === null ? ' none' : '');
    v.fillBar.style.width = progress === null ? '0' : (progress * 100).toFixed(1) + '%';

    const set = a.set && typeof a.set === 'object' ? a.set : {};
    const setText = [set.model, set.serial].filter((x) => typeof x === 'string' && x).join(' · ');
    v.set.textContent = '';
    element('span', 'label', v.set).textContent = t.set + '  ';
    v.set.appendChild(document.createTextNode(setText || '—'));

    v.report.textContent = '';
    const r = b.report;
    if (r && typeof r === 'object') {
      const c = t.conclusion[r.conclusion] ? r.conclusion : 'incomplete';
      const badge = element('span', 'verdict ' + c, v.report);
      badge.textContent = t.conclusion[c];
      v.report.dataset.conclusion = c;
      const head = [r.class, [r.model, r.serial].filter((x) => typeof x === 'string' && x).join(' '),
        clock(Date.parse(r.time)), typeof r.archive === 'number' ? fill(t.archive, r.archive) : '']
        .filter((x) => typeof x === 'string' && x);
      v.report.appendChild(document.createTextNode(head.join(' · ')));
      if (typeof r.verdict === 'string' && r.verdict)
        element('div', 'line', v.report).textContent = r.verdict;
    } else {
      delete v.report.dataset.conclusion;
      element('span', 'label', v.report).textContent = t.report + '  ';
      v.report.appendChild(document.createTextNode(t.noReport));
    }
    v.updated.textContent = isFinite(b.liveAt) ? fill(t.updated, clock(b.liveAt)) : '';
    v.since.textContent = !online && b.state ? fill(t.offlineSince, clock(b.offlineSince)) : '';
    grey(b);
  }

  function grey(b) {
    const offline = b.state && b.state.online === false;
    const stale = offline && !(Date.now() - b.offlineSince < greyAfterMs);
    b.view.card.classList.toggle('stale', Boolean(stale));
    b.view.card.dataset.stale = String(Boolean(stale));
  }

  function take(topic, payload, packet) {
    if (topic.indexOf(prefix + '/') !== 0)
      return;
    const rest = topic.slice(prefix.length + 1);
    const cut = rest.indexOf('/');
    if (cut <= 0)
      return;
    const name = rest.slice(0, cut);
    const leaf = rest.slice(cut + 1);
    if (['state', 'live', 'activity', 'report'].indexOf(leaf) < 0)
      return;
    let message = null;
    if (payload.length) {
      try {
        message = JSON.parse(new TextDecoder().decode(payload));
      } catch (e) {
        return;
      }
      if (!message || typeof message !== 'object')
        return;
    }
    if (!message && !bays.has(name))
      return;
    const b = bay(name);
    if (leaf === 'state') {
      const wasOnline = !b.state || b.state.online !== false;
      b.state = message;
      if (message && message.online === false && (wasOnline || !isFinite(b.offlineSince))) {
        // The goodbye says when; the broker's word for a bay that died does
        // not: now, unless it was waiting at the broker from before.
        const said = Date.parse(message.since);
        b.offlineSince = isFinite(said) ? said : packet.retain ? -Infinity : Date.now();
      }
    } else if (leaf === 'live') {
      b.live = message;
      b.liveAt = message ? Date.parse(message.time) : NaN;
    } else {
      b[leaf] = message;
    }
    if (!b.state && !b.live && !b.activity && !b.report) {
      bays.delete(name);
      place();
      return;
    }
    render(b);
  }

  document.getElementById('title').textContent = t.title;
  document.title = t.title;
  const status = document.getElementById('broker');
  function showBroker(state, text) {
    status.dataset.state = state;
    status.textContent = fill(text, withoutPassword(broker));
  }
  place();
  if (!usable(broker)) {
    showBroker('bad', t.badBroker);
    return;
  }
  showBroker('connecting', t.connecting);

  let client;
  try {
    client = mqtt.connect(broker, {
      clientId: 'kv7300-board-' + Math.random().toString(16).slice(2, 10),
      clean: true,
      protocolVersion: 4,
      reconnectPeriod: 3000,
      connectTimeout: 10000
    });
  } catch (e) {
    showBroker('bad', t.badBroker);
    return;
  }
  client.on('connect', () => {
    showBroker('up', t.connected);
    client.subscribe(prefix + '/+/#', { qos: 1 });
  });
  client.on('reconnect', () => showBroker('down', t.down));
  client.on('close', () => showBroker('down', t.down));
  client.on('message', take);
  setInterval(() => bays.forEach(grey), Math.min(5000, greyAfterMs / 4));
})();
