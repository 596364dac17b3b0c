// The parts of jstat (a test oracle for the distributions) that the tests call.
declare module "jstat" {
  type Dist = Record<string, (...xs: number[]) => number>;
  export const jStat: {
    binomial: Dist;
    poisson: Dist;
    normal: Dist;
    uniform: Dist;
    exponential: Dist;
    studentt: Dist;
    chisquare: Dist;
    gammaln(x: number): number;
  };
}
