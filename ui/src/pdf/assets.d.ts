// Files the bundler hands over as their address under "/assets/".
declare module "*?url" {
  const url: string;
  export default url;
}
