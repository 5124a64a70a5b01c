declare namespace TalveroBridge {
  namespace demo {
    // begin members of demo: generated
    function ping(): Promise<string>;
    function echo(text: string): Promise<string>;
    // end members of demo
  }
}
