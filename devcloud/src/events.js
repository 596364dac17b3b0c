// Server-sent event streams: a GET under /api/ that asks for text/event-stream
// and has no route of its own stays open; tests push events into it through
// POST /__dev/events.

export class EventStreams {
  constructor() {
    this.open = new Map(); // pathname -> Set of responses
  }

  accept(pathname, res, headers = {}) {
    res.writeHead(200, {
      'content-type': 'text/event-stream',
      'cache-control': 'no-cache',
      connection: 'keep-alive',
      ...headers,
    });
    res.flushHeaders();
    let set = this.open.get(pathname);
    if (!set) this.open.set(pathname, (set = new Set()));
    set.add(res);
    res.on('close', () => {
      set.delete(res);
      if (set.size === 0 && this.open.get(pathname) === set) this.open.delete(pathname);
    });
  }

  count(pathname) {
    return this.open.get(pathname)?.size ?? 0;
  }

  // Writes one event to every open stream of the path; answers how many got it.
  push(pathname, { data = '', event, id } = {}) {
    const lines = [];
    if (event !== undefined) lines.push(`event: ${event}`);
    if (id !== undefined) lines.push(`id: ${id}`);
    for (const line of String(data).split('\n')) lines.push(`data: ${line}`);
    const block = lines.join('\n') + '\n\n';
    const targets = [...(this.open.get(pathname) ?? [])];
    for (const res of targets) res.write(block);
    return targets.length;
  }

  end(pathname) {
    const targets = [...(this.open.get(pathname) ?? [])];
    for (const res of targets) res.end();
    return targets.length;
  }

  closeAll() {
    for (const set of this.open.values()) for (const res of set) res.destroy();
    this.open.clear();
  }
}
