/// <reference types="node" />
// Build step: writes licenses.txt beside the bundle, naming the npm packages
// whose code the bundle holds and the Debian packages the program links.
import { readFileSync } from "node:fs";
import type { Plugin } from "vite";
import { nativeComponents, parseNativeList } from "./native.ts";
import { formatNotice } from "./notice.ts";
import { webComponents } from "./web.ts";

export interface LicensesOptions {
  title: string;
  // The data file listing the Debian packages (see native-packages.txt).
  nativeList: string;
}

export function licenses(options: LicensesOptions): Plugin {
  let root = process.cwd();
  return {
    name: "tovix-licenses",
    apply: "build",
    configResolved(config) {
      root = config.root;
    },
    generateBundle(_output, bundle) {
      const ids = new Set<string>();
      for (const file of Object.values(bundle)) {
        if (file.type !== "chunk") continue;
        for (const [id, module] of Object.entries(file.modules)) {
          // A module whose code was shaken out entirely is not in the bundle;
          // style sheets leave no code in the chunk but land in its CSS.
          if (module.renderedLength > 0 || /\.css($|\?)/.test(id)) ids.add(id);
        }
      }
      const native = nativeComponents(parseNativeList(readFileSync(options.nativeList, "utf8")));
      this.emitFile({
        type: "asset",
        fileName: "licenses.txt",
        source: formatNotice(options.title, [...webComponents(ids, root), ...native]),
      });
    },
  };
}
