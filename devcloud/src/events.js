// Server-sent event streams: a GET under /api/ that asks for text/event-stream
// and has no route of its own stays open; tests push events into it through
// POST /__dev/events. A stream may belong to one chat (the live reply stream
// of /api/space/stream?chat=): an address with `?chat=` then reaches only the
// streams of that chat, one without a query every stream of the path.

// The path without its query and the chat an address names, if any.
export function streamTarget(address) {
  const [pathname, query = ''] = String(address).split('?');
  const chat = new URLSearchParams(query).get('chat');
  return { pathname, chat: chat || null };
}

export class EventStreams {
  constructor() {
    this.open = new Map(); // pathname -> Set of responses
  }

  accept(pathname, res, headers = {}, chat = null) {
    res.writeHead(200, {
      'content-type': 'text/event-stream',
      'cache-control': 'no-cache',
      connection: 'keep-alive',
      ...headers,
    });
    res.flushHeaders();
    res.tovixChat = chat;
    let set = this.open.get(pathname);
    if (!set) this.open.set(pathname, (set = new Set()));
    set.add(res);
    res.on('close', () => {
      set.delete(res);
      if (set.size === 0 && this.open.get(pathname) === set) this.open.delete(pathname);
    });
  }

  // The open streams an address means (see streamTarget).
  select(address) {
    const { pathname, chat } = streamTarget(address);
    const all = [...(this.open.get(pathname) ?? [])];
    return chat === null ? all : all.filter((res) => res.tovixChat === chat);
  }

  count(address) {
    return this.select(address).length;
  }

  // Writes one event to every open stream the address means; answers how many got it.
  push(address, { data = '', event, id } = {}) {
    const lines = [];
    if (event !== undefined) lines.push(`event: ${event}`);
    if (id !== undefined) lines.push(`id: ${id}`);
    for (const line of String(data).split('\n')) lines.push(`data: ${line}`);
    const block = lines.join('\n') + '\n\n';
    const targets = this.select(address);
    for (const res of targets) res.write(block);
    return targets.length;
  }

  end(address) {
    const targets = this.select(address);
    for (const res of targets) res.end();
    return targets.length;
  }

  closeAll() {
    for (const set of this.open.values()) for (const res of set) res.destroy();
    this.open.clear();
  }
}
