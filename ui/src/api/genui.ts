// The generative-UI blocks' state, queries and actions, scoped to the folder
// and chat the caller gives; and the addresses of map tiles and organisation files.
import { postJson, request, requestJson, sendJson } from "./http";
import { pageAddress, scoped, seg, withQuery, type Json } from "./paths";

export interface UiScope {
  folder: string | null;
  chat: string | null;
}

export const saveUiState = (scope: UiScope, state: unknown) =>
  request(scoped("/space/ui/state", scope.folder, scope.chat), sendJson("PUT", state));
export const reportUiError = (scope: UiScope, error: unknown) =>
  request(scoped("/space/ui/error", scope.folder, scope.chat), postJson(error));
export const runUiQuery = (scope: UiScope, name: string, args: unknown) =>
  requestJson<Json>(scoped("/space/ui/query", scope.folder, scope.chat), postJson({ name, args }));
export const runUiAction = (scope: UiScope, action: unknown) =>
  requestJson<Json>(scoped("/space/ui/action", scope.folder, scope.chat), postJson(action));
export const uiActionResult = (scope: UiScope, id: string) =>
  requestJson<Json>(scoped(`/space/ui/action/${seg(id)}`, scope.folder, scope.chat));

export const tileAddress = (z: number, x: number, y: number) => pageAddress(`/space/ui/tiles/${z}/${x}/${y}`);

// A file of an organisation item; `part` is the message turn that carried it.
export const orgFileAddress = (org: string, item: string, file: string, part?: string | null) =>
  pageAddress(withQuery(`/orgs/${seg(org)}/items/${seg(item)}/files/${seg(file)}`, { part }));
