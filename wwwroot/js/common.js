/*
 * common.js: what the scripts of the working pages share, on jQuery 1.7.2 and SweetAlert 1.1.3:
 * the JSON post to a service and the opening of dialogs. Loaded after those two libraries and
 * before operate.js and editable.js, which reach it as `recordbook`.
 */
if (!window.console) {
  window.console = { log: function () {} };
}

var recordbook = (function ($) {
  'use strict';

  var kRequestTimeoutMs = 5000;
  var kFadePollMs = 20;

  // What SweetAlert found when the first of the dialogs now shown opened: the window's key
  // handler and the focused element, which it puts back when a dialog closes.
  var pageKeyDown = null;
  var pageFocus = null;

  function dialogOpen() {
    return $('.sweet-alert').hasClass('showSweetAlert');
  }

  // SweetAlert's fade-out hides the dialog when it ends, even one opened meanwhile.
  function fadingOut() {
    var $modal = $('.sweet-alert');
    return $modal.length > 0 && !$modal.hasClass('showSweetAlert') &&
        ($modal.css('display') !== 'none' || $('.sweet-overlay').css('display') !== 'none');
  }

  // Opens a dialog once the last one has faded out, then calls `opened`.
  //
  // Each swal() call saves window.onkeydown and the focused element, and its close puts them
  // back. A dialog opened in place of another (the answer to a confirmation) would save the
  // first dialog's key handler and button instead, and its close would leave that handler on
  // the window for good: it takes Tab to the hidden dialog's button, so Tab does nothing on the
  // page until a reload. So a dialog that replaces another first hands back what the first one
  // found, and is given it to restore.
  //
  // SweetAlert ignores a button press until it marks the dialog "visible", half a second after
  // opening, and then closes a question unanswered; a quick hand is taken at once.
  function openDialog(params, answer, opened) {
    if (fadingOut()) {
      setTimeout(function () {
        openDialog(params, answer, opened);
      }, kFadePollMs);
      return;
    }
    var replacing = dialogOpen();
    if (replacing) {
      window.onkeydown = pageKeyDown;
    } else {
      pageKeyDown = window.onkeydown;
      pageFocus = document.activeElement;
    }
    swal(params, answer);
    window.previousActiveElement = pageFocus;
    $('.sweet-alert').addClass('visible');
    if (opened) {
      opened();
    }
  }

  function errorDialog(text) {
    openDialog({ title: '错误', text: text, type: 'error' });
  }

  function networkFailure() {
    errorDialog('网络通信故障！');
  }

  // Posts `body` (a form-encoded string, an object, or [{name, value}] sent in that order) and
  // calls handlers[reply.result](reply). Anything but a JSON object with status 200 is a transport
  // failure, handlers.failure (default: "网络通信故障！"); jQuery 1.7.2 hands an empty body to
  // success as null. "error" shows the reply's alert unless handlers.error is given; "timeout"
  // calls the page's showlogin unless handlers.timeout is given. handlers.always, if given, runs
  // after any outcome.
  function postJson(url, body, handlers) {
    var failure = handlers.failure || networkFailure;
    var defaults = {
      error: function (reply) {
        errorDialog(reply.alert);
      },
      timeout: function () {
        window.showlogin();
      }
    };
    $.ajax({
      type: 'POST',
      url: url,
      data: body,
      dataType: 'json',
      timeout: kRequestTimeoutMs,
      complete: handlers.always,
      success: function (reply, textStatus, xhr) {
        if (xhr.status !== 200 || !reply || typeof reply !== 'object') {
          console.log('unusable reply from ' + url + ': ' + xhr.status);
          failure();
          return;
        }
        var handler = handlers[reply.result] || defaults[reply.result];
        if (handler) {
          handler(reply);
        }
      },
      error: function (xhr, textStatus) {
        console.log('request to ' + url + ' failed: ' + textStatus);
        failure();
      }
    });
  }

  return {
    dialogOpen: dialogOpen,
    fadingOut: fadingOut,
    openDialog: openDialog,
    errorDialog: errorDialog,
    networkFailure: networkFailure,
    postJson: postJson
  };
})(jQuery);
