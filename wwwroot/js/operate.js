/*
 * operate.js: the operator workspace (operate.vexa), on jQuery 1.7.2 and SweetAlert 1.1.3.
 * Number fields keep digits only and are looked up at ten digits; the record book's state picks
 * lending or return mode; lendings and returns are confirmed and sent without a reload; an
 * expired session is renewed in place through the re-login box.
 */
if (!window.console) {
  window.console = { log: function () {} };
}

(function ($) {
  'use strict';

  var urlLogin = 'checkloginoperate.vexa';
  var urlOperateBorrow = 'operateborrow.vexa';
  var urlOperateReturn = 'operatereturn.vexa';
  var urlBookLookup = 'getnamebycid.vexa';
  var urlBorrowerLookup = '/getnamebycid.vexa';
  var urlKeepSession = 'keepsession.vexa';

  var kRequestTimeoutMs = 5000;
  var kKeepAliveIntervalMs = 600000;
  var kDoubleClickMs = 1000;
  var kCidLength = 10;

  var strBorrowerId = '';
  var strBorrowerName = '';
  var touchtime = new Date().getTime();
  var sessionValid = true;

  function errorDialog(text) {
    swal({ title: '错误', text: text, type: 'error' });
  }

  function successDialog(text) {
    swal({ title: '操作提示', text: text, type: 'success' });
  }

  function networkFailure() {
    errorDialog('网络通信故障！');
  }

  function showlogin() {
    $('#div_mask').fadeTo(100, 0.5);
    $('#div_login').fadeIn(300);
  }

  function hidelogin() {
    $('#div_mask').fadeOut(100);
    $('#div_login').fadeOut(300);
  }

  // Posts a form body and calls handlers[reply.result](reply). Anything but a JSON object with
  // status 200 is a transport failure: jQuery 1.7.2 hands an empty body to success as null.
  function postJson(url, body, handlers) {
    $.ajax({
      type: 'POST',
      url: url,
      data: body,
      dataType: 'json',
      timeout: kRequestTimeoutMs,
      success: function (reply, textStatus, xhr) {
        if (xhr.status !== 200 || !reply || typeof reply !== 'object') {
          console.log('unusable reply from ' + url + ': ' + xhr.status);
          handlers.failure();
          return;
        }
        var handler = handlers[reply.result];
        if (handler) {
          handler(reply);
        }
      },
      error: function (xhr, textStatus) {
        console.log('request to ' + url + ' failed: ' + textStatus);
        handlers.failure();
      }
    });
  }

  // mode: 'none', 'lending' or 'return'.
  function setMode(mode) {
    $('#div_reason').toggle(mode === 'lending');
    $('#btn_borrow').toggle(mode === 'lending');
    $('#btn_return').toggle(mode === 'return');
  }

  // Keeps digits only. Returns them, or null when the value is the one last handled: writing
  // the digits back raises a second event in browsers that report property changes.
  function filterDigits(input) {
    var $input = $(input);
    var value = $input.val();
    if (value === $input.data('originVal')) {
      return null;
    }
    var digits = value.replace(/[^0-9]/g, '');
    $input.data('originVal', digits);
    if (value !== digits) {
      $input.val(digits);
    }
    return digits;
  }

  function lookUpBook(cid) {
    postJson(urlBookLookup, { cid: cid }, {
      success: function (reply) {
        $('#bookname').val(reply.name);
        setMode(reply.timeborrow ? 'return' : 'lending');
      },
      notfound: function () {
        $('#bookname').val('');
        setMode('none');
        errorDialog('未找到编号为' + cid + '的记录簿');
      },
      error: function (reply) {
        errorDialog(reply.alert);
      },
      timeout: showlogin,
      failure: networkFailure
    });
  }

  function lookUpBorrower(cid) {
    postJson(urlBorrowerLookup, { cid: cid }, {
      success: function (reply) {
        $('#borrowername').val(reply.name);
      },
      notfound: function () {
        $('#borrowername').val('');
        errorDialog('未找到员工号为' + cid + '的人员信息');
      },
      error: function (reply) {
        errorDialog(reply.alert);
      },
      timeout: showlogin,
      failure: networkFailure
    });
  }

  // The form is cleared for the next book; the borrower is kept for recall.
  function clearAfterEvent(clearReason) {
    $('#bookid').val('').data('originVal', '');
    $('#bookname').val('');
    strBorrowerId = $('#borrowerid').val();
    $('#borrowerid').val('').data('originVal', '');
    strBorrowerName = $('#borrowername').val();
    $('#borrowername').val('');
    if (clearReason) {
      $('#borrowreason').val('');
    }
  }

  // The confirmation stays open with a loader on its button until the reply, so the operator
  // cannot send twice.
  function confirmAndSend(event) {
    swal({
      title: '操作确认',
      text: event.question,
      type: 'info',
      showCancelButton: true,
      cancelButtonText: '取消操作',
      confirmButtonColor: event.colour,
      confirmButtonText: event.confirmText,
      closeOnConfirm: false,
      showLoaderOnConfirm: true
    }, function (isConfirm) {
      if (!isConfirm) {
        return;
      }
      postJson(event.url, $('#form_operate').serialize(), {
        success: function () {
          successDialog(event.doneText);
          clearAfterEvent(event.clearReason);
        },
        error: function (reply) {
          errorDialog(reply.alert);
        },
        timeout: function () {
          swal.close();
          showlogin();
        },
        failure: networkFailure
      });
    });
  }

  function keepsession() {
    if (!sessionValid) {
      return;
    }
    $.ajax({
      type: 'GET',
      url: urlKeepSession,
      dataType: 'text',
      success: function (text) {
        if (text === 'timeout') {
          sessionValid = false;
          showlogin();
        }
      }
    });
  }

  $(function () {
    $('#bookid').live('input propertychange', function () {
      var digits = filterDigits(this);
      if (digits === null) {
        return;
      }
      if (digits.length === kCidLength) {
        lookUpBook(digits);
      } else {
        $('#bookname').val('');
        setMode('none');
      }
    });

    $('#borrowerid').live('input propertychange', function () {
      var $input = $(this);
      if ($input.val() === ' ') {
        $input.val(strBorrowerId);
        $('#borrowername').val(strBorrowerName);
        $input.data('originVal', strBorrowerId);
        return;
      }
      var digits = filterDigits(this);
      if (digits === null) {
        return;
      }
      if (digits.length === kCidLength) {
        lookUpBorrower(digits);
      } else {
        $('#borrowername').val('');
      }
    });

    $('#borrowerid').live('click', function () {
      var now = new Date().getTime();
      if (now - touchtime < kDoubleClickMs) {
        $(this).val(strBorrowerId);
        $('#borrowername').val(strBorrowerName);
      } else {
        touchtime = now;
      }
    });

    $('.listitem_reason').live('click', function () {
      $('#borrowreason').val($(this).text());
      $('#div_button_dropdown').removeClass('open');
      return false;
    });

    $('#btn_borrow').live('click', function () {
      confirmAndSend({
        question: '你确认要提交这条借出记录吗?',
        colour: '#3bd',
        confirmText: '确认借出',
        url: urlOperateBorrow,
        doneText: '成功添加一条借出记录',
        clearReason: true
      });
    });

    $('#btn_return').live('click', function () {
      confirmAndSend({
        question: '你确认要提交这条归还记录吗?',
        colour: '#5d8',
        confirmText: '确认归还',
        url: urlOperateReturn,
        doneText: '成功添加一条归还记录',
        clearReason: false
      });
    });

    $('#btn_login').live('click', function () {
      postJson(urlLogin, $('#form_login').serialize(), {
        success: function () {
          sessionValid = true;
          hidelogin();
        },
        error: function (reply) {
          errorDialog(reply.alert);
        },
        failure: networkFailure
      });
    });

    setInterval(keepsession, kKeepAliveIntervalMs);
  });
})(jQuery);
