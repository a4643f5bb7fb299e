// jsdom lays nothing out, so it has no scrollIntoView; the page calls it to bring a refusal into view.
if (typeof Element !== "undefined" && typeof Element.prototype.scrollIntoView !== "function") {
  Element.prototype.scrollIntoView = function scrollIntoView() {};
}
