// The page's data layer: the request function, the cache client and the
// catalogue of cloud endpoints. Pages import from here and never call fetch.
export * from "./errors";
export * from "./http";
export * from "./query";
export * from "./upload";
export * from "./reports";
export * from "./paths";
export * from "./streams";
export * from "./optimistic";
export * from "./auth";
export * from "./notices";
export * from "./folders";
export * from "./chat";
export * from "./needs";
export * from "./files";
export * from "./github";
export * from "./schedules";
export * from "./assistant";
export * from "./channels";
export * from "./devices";
export * from "./genui";
export * from "./mail";
export * from "./checkpoints";
