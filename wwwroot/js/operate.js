/*
 * operate.js: the operator workspace (operate.vexa), on jQuery 1.7.2 and SweetAlert 1.1.3.
 * Number fields keep digits only and are looked up at ten digits; the record book's state picks
 * lending or return mode; lendings and returns are confirmed and sent without a reload; an
 * expired session is renewed in place through the re-login box.
 *
 * The page is worked from a barcode scanner, which types ten digits fast and then Enter: focus
 * always rests on the field the next scan belongs to, Enter and Escape answer dialogs, and a scan
 * into a field that already holds a number replaces it.
 */
(function ($) {
  'use strict';

  var urlLogin = 'checkloginoperate.vexa';
  var urlOperateBorrow = 'operateborrow.vexa';
  var urlOperateReturn = 'operatereturn.vexa';
  var urlBookLookup = 'getnamebycid.vexa';
  // The borrower's lookup also finds the register of borrowers who own no book.
  var urlBorrowerLookup = '/getnamebycid.vexa?borrower=1';
  var urlDaysOut = 'getdaysout.vexa';
  var urlKeepSession = 'keepsession.vexa';

  var kKeepAliveIntervalMs = 600000;
  var kDoubleClickMs = 1000;
  var kCidLength = 10;
  // Digit keys into one field with no longer pause between them belong to one burst (one scan, or
  // one go of typing). Generous, so that a slow machine cannot split a scan in two.
  var kBurstPauseMs = 1000;
  // A scanner ends its digits with Enter at once; a hand answering a dialog takes longer. Room
  // for a loaded machine, which was seen to pass a scanner's Enter on more than 100 ms late.
  var kScanEnterMs = 300;
  // The same number in the borrower field this soon after it was scanned as the book is the
  // scanner reading the label twice, not the book's owner borrowing it.
  var kDoubleReadMs = 2000;
  var kNoticeMs = 4000;
  var kKeyTab = 9;
  var kKeyEnter = 13;
  var kKeyEscape = 27;
  var kKeySpace = 32;
  var kKeyEnd = 35;
  var kKeyHome = 36;
  var kKeyLeft = 37;
  var kKeyUp = 38;
  var kKeyRight = 39;
  var kKeyDown = 40;
  // The reason menu shows its entries two to a row: Up and Down move by a row.
  var kReasonColumns = 2;
  var kKeyF2 = 113;
  var kKeyF3 = 114;
  // The desk's mode, kept per browser across reloads.
  var kDeskModeStorage = 'recordbook.deskMode';
  // Per desk mode: its switch button, that button's colour while the mode is on, and the person
  // the borrower fields' labels name.
  var kDeskModes = {
    lend: { button: '#btn_mode_lend', colour: 'bg-blue', person: '借出人' },
    'return': { button: '#btn_mode_return', colour: 'bg-green', person: '归还人' }
  };

  // Sent fields that must not be empty, in page order; a missing one is named by its label.
  var kRequiredFields = ['bookid', 'bookname', 'borrowerid', 'borrowername'];

  var strBorrowerId = '';
  var strBorrowerName = '';
  var touchtime = new Date().getTime();
  var sessionValid = true;

  // The desk mode the operator chose ('lend' or 'return'); `mode` is what the form offers now.
  var deskMode = 'lend';
  var mode = 'none';
  var reloginOpen = false;
  // Whether a password was typed since the re-login box came up: only then does Enter sign in,
  // so the Enter of a scan that met the expired session does not.
  var passwordTyped = false;
  // Number fields whose lookup was answered "timeout": looked up again after the re-login.
  var stranded = {};
  // Where focus goes when the open dialog closes; null: where the next scan belongs. With
  // selectAfterDialog its text is selected even if it has focus already.
  var focusAfterDialog = null;
  var selectAfterDialog = false;
  // The last digit key in a number field; whether an Enter has followed it; whether the open
  // dialog came up in between, so that the Enter ending the scan is not its answer.
  var lastDigitKeyAt = 0;
  var scanEnterPending = false;
  var dialogOpenedMidScan = false;
  // The running burst of digit keys: its field and, when it began on a whole number with the
  // caret in it, that number and the caret. Null once an Enter has ended it.
  var burst = null;
  // The last whole number in the book field and when it came.
  var bookScan = null;
  var noticeTimer = null;

  function now() {
    return new Date().getTime();
  }

  // Where the next scan belongs: the password while the re-login box is up, else the borrower
  // once a book is looked up, else the book.
  function scanTarget() {
    if (reloginOpen) {
      return $('#form_login input[name=password]');
    }
    return $(mode === 'none' ? '#bookid' : '#borrowerid');
  }

  // Focuses the field, with its text selected so that typing replaces it. A field that has focus
  // already is left alone unless `reselect`: its owner may be typing.
  function focusField($field, reselect) {
    var field = ($field || scanTarget())[0];
    if (!field || (document.activeElement === field && !reselect)) {
      return;
    }
    field.focus();
    if (field.value !== '') {
      field.select();
    }
  }

  // The scanner's Enter ends its scan wherever it lands. A quick lookup moves focus on to the next
  // field after the tenth digit, so the Enter often comes there, not in the field scanned into.
  function endScan() {
    scanEnterPending = false;
    burst = null;
  }

  function nothingFocused() {
    return !document.activeElement || document.activeElement === document.body;
  }

  var dialogOpen = recordbook.dialogOpen;

  // Opens a dialog (recordbook.openDialog), then notes whether it came up in the middle of a
  // scan and calls `opened`.
  function openDialog(params, answer, opened) {
    recordbook.openDialog(params, answer, function () {
      dialogOpenedMidScan = scanEnterPending;
      focusAfterDialog = null;
      selectAfterDialog = false;
      if (opened) {
        opened();
      }
    });
  }

  // A dialog that asks nothing leaves focus on `$focus` (default: where the next scan belongs),
  // so that the next scan is typed there, and its Enter closes the dialog.
  function notice(title, text, type, $focus, reselect) {
    openDialog({ title: title, text: text, type: type }, null, function () {
      focusAfterDialog = $focus || null;
      selectAfterDialog = !!reselect;
      focusField(focusAfterDialog, selectAfterDialog);
    });
  }

  function errorDialog(text, $focus) {
    notice('错误', text, 'error', $focus);
  }

  function successDialog(text) {
    notice('操作提示', text, 'success');
  }

  function networkFailure() {
    errorDialog('网络通信故障！');
  }

  // Enter presses the dialog's confirm button, Escape its cancel button (or its only button).
  // Handled before SweetAlert's own key handler, which lets Enter press nothing once focus has
  // left the dialog, and before the browser presses a focused button a second time. The Enter
  // that ends a scan leaves alone a dialog that came up after the scan's digits: the scanner
  // sent it before anyone could read the dialog.
  function answerDialogKey(event) {
    var key = event.keyCode;
    // Digits ended by Tab (typed, or a scanner set to end with Tab) have no Enter to come.
    if (key === kKeyTab) {
      endScan();
    }
    if (key === kKeyF2 || key === kKeyF3) {
      // Not while a question is open: what it sends was settled when it was asked.
      if (!reloginOpen && !$('.sweet-alert button.cancel').is(':visible')) {
        switchDeskMode(key === kKeyF2 ? 'lend' : 'return');
      }
      return false;
    }
    if (key === kKeyEnter) {
      var scanEnds = scanEnterPending && now() - lastDigitKeyAt <= kScanEnterMs;
      var endsScan = scanEnds && dialogOpenedMidScan;
      endScan();
      dialogOpenedMidScan = false;
      if (endsScan && dialogOpen()) {
        return false;
      }
      // A quick lookup puts focus on the button before the scanner's Enter: that Enter is not a
      // press of the button.
      if (scanEnds && !dialogOpen() && $(event.target).is('#btn_borrow, #btn_return')) {
        return false;
      }
    }
    if ((key !== kKeyEnter && key !== kKeyEscape) || !dialogOpen()) {
      return true;
    }
    var $modal = $('.sweet-alert');
    var $cancel = $modal.find('button.cancel');
    var $button = key === kKeyEscape && $cancel.is(':visible') ? $cancel : $modal.find('button.confirm');
    if (!$button.prop('disabled')) {
      $button[0].click();
    }
    return false;
  }

  function dialogButtonPressed() {
    if (!dialogOpen()) {
      focusField(focusAfterDialog, selectAfterDialog);
      selectAfterDialog = false;
    }
  }

  function showlogin() {
    reloginOpen = true;
    passwordTyped = false;
    $('#div_mask').fadeTo(100, 0.5);
    $('#div_login').fadeIn(300, function () {
      focusField();
    });
    focusField();
  }

  function hidelogin() {
    reloginOpen = false;
    $('#div_mask').fadeOut(100);
    $('#div_login').fadeOut(300);
  }

  // Each call names its handlers: the workspace's dialogs keep focus where the next scan belongs.
  var postJson = recordbook.postJson;

  // The note under the owner's name on a book that is out longer than the overdue limit; made
  // on first use, so the page itself stays as it is.
  function showDaysOut(text) {
    var $note = $('#overdue_note');
    if (!$note.length) {
      $note = $('<div id="overdue_note" class="overdue-note"></div>');
      $('#bookname').closest('.form-group').after($note);
    }
    $note.text(text).show();
  }

  function hideDaysOut() {
    $('#overdue_note').hide();
  }

  // Asks how long the book in return mode has been out; only an overdue book gets a note, and
  // only while the form still holds that book. Failures leave the workspace as it is.
  function lookUpDaysOut(cid) {
    postJson(urlDaysOut, { cid: cid }, {
      success: function (reply) {
        if (reply.daysout !== undefined && mode === 'return' && $('#bookid').val() === cid) {
          showDaysOut('已借出 ' + reply.daysout + ' 天，超过 ' + reply.overduedays + ' 天期限');
        }
      },
      error: $.noop,
      timeout: $.noop,
      failure: $.noop
    });
  }

  // to: 'none', 'lending' or 'return'.
  function setMode(to) {
    mode = to;
    hideDaysOut();
    $('#div_reason').toggle(mode === 'lending');
    $('#btn_borrow').toggle(mode === 'lending');
    $('#btn_return').toggle(mode === 'return');
  }

  function readDeskMode() {
    try {
      return window.localStorage.getItem(kDeskModeStorage) === 'return' ? 'return' : 'lend';
    } catch (e) {
      return 'lend';
    }
  }

  function storeDeskMode() {
    try {
      window.localStorage.setItem(kDeskModeStorage, deskMode);
    } catch (e) {
      // A browser that keeps nothing starts in lending mode each time.
    }
  }

  // Marks the current mode's button and names the person's fields after the mode.
  function showDeskMode() {
    $.each(kDeskModes, function (name, look) {
      var on = name === deskMode;
      $(look.button).attr('aria-pressed', on ? 'true' : 'false').toggleClass(look.colour, on);
    });
    var person = kDeskModes[deskMode].person;
    $('label[for=borrowerid]').text(person + '员工号');
    $('label[for=borrowername]').text(person + '姓名');
  }

  // Changes the desk mode; a book in the form is looked up again for the new mode, and the
  // person goes, since the fields now name the other one.
  function switchDeskMode(to) {
    if (to === deskMode) {
      return;
    }
    deskMode = to;
    storeDeskMode();
    showDeskMode();
    clearBorrower();
    setMode('none');
    if (dialogOpen()) {
      swal.close();
    }
    var cid = $('#bookid').val();
    if (cid.length === kCidLength) {
      lookUpBook(cid);
    } else {
      focusField($('#bookid'), true);
    }
  }

  function digitsOf(text) {
    return text.replace(/[^0-9]/g, '');
  }

  function isDigitKey(event) {
    var key = event.keyCode;
    return (key >= 48 && key <= 57) || (key >= 96 && key <= 105);
  }

  // Notes, for each burst of digit keys, whether it began on a field holding a whole number (or
  // more) with the caret in it: such a burst is a new scan, not more of the old number. A digit
  // into another field, a pause or an Enter ends a burst. (With the text selected, the browser
  // replaces the number anyway.)
  function noteNumberKey(event) {
    if (!isDigitKey(event)) {
      return;
    }
    var at = now();
    if (!burst || burst.field !== this || at - lastDigitKeyAt > kBurstPauseMs) {
      var held = this.value;
      var caret = this.selectionStart;
      var over = held.length >= kCidLength && digitsOf(held) === held && typeof caret === 'number' &&
          caret === this.selectionEnd;
      burst = over ? { field: this, over: held, caret: caret } : { field: this };
      // What the borrower fields held, to put back if the burst is a double read.
      burst.before = { id: held, name: $('#borrowername').val() };
    }
    lastDigitKeyAt = at;
    scanEnterPending = true;
    // Digits typed while a dialog shows begin a new scan, whose Enter answers that dialog.
    dialogOpenedMidScan = false;
  }

  // A whole number typed at the caret into the number the field held: the new number, else null.
  function scannedOver(input, digits) {
    if (!burst || burst.field !== input || !burst.over ||
        now() - lastDigitKeyAt > kBurstPauseMs || digits.length - burst.over.length !== kCidLength) {
      return null;
    }
    var over = burst.over;
    var caret = burst.caret;
    burst.over = null;
    if (digits.slice(0, caret) + digits.slice(caret + kCidLength) !== over) {
      return null;
    }
    return digits.slice(caret, caret + kCidLength);
  }

  // A whole number put in at one go (a paste, or a phone keyboard that scans) into the number the
  // field held: the new number, else null. The caret stands at the end of what was put in.
  function pastedOver(input, held, digits) {
    var end = input.selectionEnd;
    if (!held || held.length < kCidLength || digits.length - held.length !== kCidLength ||
        input.value !== digits || typeof end !== 'number' || end < kCidLength) {
      return null;
    }
    var start = end - kCidLength;
    return digits.slice(0, start) + digits.slice(end) === held ? digits.slice(start, end) : null;
  }

  // Keeps digits only; a scan over a whole number replaces it. Returns the digits, or null when
  // the value is the one last handled: writing the digits back raises a second event in browsers
  // that report property changes.
  function filterDigits(input) {
    var $input = $(input);
    var value = $input.val();
    if (value === $input.data('originVal')) {
      return null;
    }
    var digits = digitsOf(value);
    var scanned = scannedOver(input, digits);
    if (scanned === null) {
      scanned = pastedOver(input, $input.data('originVal'), digits);
    }
    if (scanned !== null) {
      digits = scanned;
    }
    $input.data('originVal', digits);
    if (value !== digits) {
      $input.val(digits);
    }
    return digits;
  }

  // A book that does not fit the desk mode is refused with what is known of it, and the other
  // mode's key; focus stays on the book, selected, for the next scan.
  function refuseBook(reply) {
    setMode('none');
    var text;
    if (deskMode === 'lend') {
      text = reply.holderid ?
          '该记录簿已借给 ' + reply.holdername + '（' + reply.holderid + '），借出时间 ' + reply.timeborrow :
          '该记录簿已借出，借出时间 ' + reply.timeborrow;
      text += '\n按 F3 切换到归还模式';
    } else {
      text = '该记录簿未借出\n按 F2 切换到借出模式';
    }
    notice('提示', text, 'warning', $('#bookid'), true);
  }

  // In return mode the returner is first taken to be the holder, so that a return is the scan
  // of the book and two Enters; a different returner is scanned over it.
  function offerReturn(cid, reply) {
    setMode('return');
    lookUpDaysOut(cid);
    if (reply.holderid) {
      $('#borrowerid').val(reply.holderid).data('originVal', reply.holderid);
      $('#borrowername').val(reply.holdername || '');
    } else {
      clearBorrower();
    }
    if (document.activeElement === $('#bookid')[0] || nothingFocused()) {
      focusField(reply.holderid ? $('#btn_return') : null);
    }
  }

  function lookUpBook(cid) {
    postJson(urlBookLookup, { cid: cid, holder: 1 }, {
      success: function (reply) {
        $('#bookname').val(reply.name);
        var out = !!reply.timeborrow;
        if (out !== (deskMode === 'return')) {
          refuseBook(reply);
          return;
        }
        if (out) {
          offerReturn(cid, reply);
          return;
        }
        setMode('lending');
        if (document.activeElement === $('#bookid')[0] || nothingFocused()) {
          focusField();
        }
      },
      notfound: function () {
        $('#bookname').val('');
        setMode('none');
        errorDialog('未找到编号为' + cid + '的记录簿');
      },
      error: function (reply) {
        errorDialog(reply.alert);
      },
      timeout: function () {
        stranded.bookid = lookUpBook;
        showlogin();
      },
      failure: networkFailure
    });
  }

  // The plain note under the borrower's name on a number nobody is registered under; made on
  // first use, so the page itself stays as it is.
  function showUnknownBorrower(show) {
    var $note = $('#borrower_note');
    if (!$note.length && show) {
      $note = $('<div id="borrower_note" class="borrower-note" role="status"></div>');
      $('#borrowername').closest('.form-group').after($note);
    }
    $note.text(show ? '未登记的员工号，请输入' + kDeskModes[deskMode].person + '姓名' : '').toggle(show);
  }

  function lookUpBorrower(cid) {
    postJson(urlBorrowerLookup, { cid: cid }, {
      success: function (reply) {
        showUnknownBorrower(false);
        $('#borrowername').val(reply.name);
      },
      notfound: function () {
        $('#borrowername').val('');
        showUnknownBorrower(true);
      },
      error: function (reply) {
        errorDialog(reply.alert);
      },
      timeout: function () {
        stranded.borrowerid = lookUpBorrower;
        showlogin();
      },
      failure: networkFailure
    });
  }

  // A number whose lookup met an expired session is looked up again once signed in, if the field
  // still holds a whole number.
  function lookUpStranded() {
    var pending = stranded;
    stranded = {};
    $.each(pending, function (id, lookUp) {
      var cid = $('#' + id).val();
      if (cid.length === kCidLength) {
        lookUp(cid);
      }
    });
  }

  function firstEmptyField() {
    for (var i = 0; i < kRequiredFields.length; i++) {
      var $field = $('#' + kRequiredFields[i]);
      if ($.trim($field.val()) === '') {
        return $field;
      }
    }
    return null;
  }

  // A short notice under the form, also read out by screen readers; it fades after a while.
  function deskNotice(text) {
    clearTimeout(noticeTimer);
    $('#desk_notice').text(text);
    noticeTimer = setTimeout(function () {
      $('#desk_notice').text('');
    }, kNoticeMs);
  }

  function isDoubleRead(digits) {
    return bookScan !== null && digits === bookScan.cid && now() - bookScan.at <= kDoubleReadMs;
  }

  // Puts back what the borrower fields held before the double read; a returner filled in from
  // the log is offered again with focus on 归还.
  function dropDoubleRead() {
    var before = burst && burst.field === $('#borrowerid')[0] ? burst.before : { id: '', name: '' };
    $('#borrowerid').val(before.id).data('originVal', before.id);
    $('#borrowername').val(before.name);
    deskNotice('重复扫描已忽略');
    focusField(mode === 'return' && before.id ? $('#btn_return') : $('#borrowerid'), true);
  }

  // ---- The reason menu from the keyboard: a menu button whose entries take the arrows ----

  function syncReasonMenu() {
    var open = $('#div_button_dropdown').hasClass('open');
    $('#div_button_dropdown .dropdown-toggle').attr('aria-expanded', open ? 'true' : 'false');
  }

  // Opens the menu with focus on the reason the field holds, else on the first.
  function openReasonMenu() {
    $('.button-group.open').removeClass('open');
    $('#div_button_dropdown').addClass('open');
    syncReasonMenu();
    var $items = $('.listitem_reason');
    var typed = $('#borrowreason').val();
    var at = 0;
    $items.each(function (i) {
      if ($(this).text() === typed) {
        at = i;
      }
    });
    $items.eq(at).focus();
  }

  function closeReasonMenu() {
    $('#div_button_dropdown').removeClass('open');
    syncReasonMenu();
  }

  function takeReason($item) {
    $('#borrowreason').val($item.text());
    closeReasonMenu();
    deskNotice('借出事由：' + $item.text());
  }

  function reasonMenuKey(event) {
    var key = event.keyCode;
    if (key === kKeyDown || key === kKeyUp || key === kKeyEnter || key === kKeySpace) {
      openReasonMenu();
      return false;
    }
    return true;
  }

  // Where an arrow, Home or End moves from entry `at` of `count`; -1 for other keys.
  function reasonMove(key, at, count) {
    var moves = {};
    moves[kKeyRight] = at + 1;
    moves[kKeyLeft] = at - 1;
    moves[kKeyDown] = at + kReasonColumns;
    moves[kKeyUp] = at - kReasonColumns;
    moves[kKeyHome] = 0;
    moves[kKeyEnd] = count - 1;
    if (moves[key] === undefined) {
      return -1;
    }
    return Math.max(0, Math.min(count - 1, moves[key]));
  }

  function reasonEntryKey(event) {
    var key = event.keyCode;
    var $items = $('.listitem_reason');
    var to = reasonMove(key, $items.index(this), $items.length);
    if (to >= 0) {
      $items.eq(to).focus();
      return false;
    }
    if (key === kKeyEnter || key === kKeySpace) {
      takeReason($(this));
      focusField($('#borrowerid'), true);
      return false;
    }
    if (key === kKeyEscape) {
      closeReasonMenu();
      $('#div_button_dropdown .dropdown-toggle').focus();
      return false;
    }
    if (key === kKeyTab) {
      closeReasonMenu();
    }
    return true;
  }

  function clearBorrower() {
    $('#borrowerid').val('').data('originVal', '');
    $('#borrowername').val('');
    showUnknownBorrower(false);
  }

  // The form is cleared and neutral for the next book; the borrower is kept for recall.
  function clearAfterEvent(clearReason) {
    setMode('none');
    $('#bookid').val('').data('originVal', '');
    $('#bookname').val('');
    strBorrowerId = $('#borrowerid').val();
    strBorrowerName = $('#borrowername').val();
    clearBorrower();
    if (clearReason) {
      $('#borrowreason').val('');
    }
  }

  // A cancelled event leaves no half of itself behind: the borrower goes, and the book stays
  // selected, so that the next scan replaces it rather than landing in the borrower field.
  function cancelEvent() {
    clearBorrower();
    focusAfterDialog = $('#bookid');
    selectAfterDialog = true;
  }

  // The book and the person of the event, as lines under a dialog's text (SweetAlert escapes
  // the text and breaks it at each newline).
  function eventDetails(personLabel) {
    return '\n记录簿：' + $('#bookid').val() + ' ' + $('#bookname').val() +
        '\n' + personLabel + '：' + $('#borrowerid').val() + ' ' + $('#borrowername').val();
  }

  // The confirmation names the book and the person; what it shows is what is sent, and the
  // success message repeats it. The confirmation stays open with a loader on its button until
  // the reply, so the operator cannot send twice. An empty field is named before anything is
  // asked or sent.
  function confirmAndSend(event) {
    var $empty = firstEmptyField();
    if ($empty) {
      errorDialog($('label[for=' + $empty.attr('id') + ']').text() + '不能为空', $empty);
      return;
    }
    var details = eventDetails(event.personLabel);
    var body = $('#form_operate').serialize();
    openDialog({
      title: '操作确认',
      text: event.question + details,
      type: 'info',
      showCancelButton: true,
      cancelButtonText: '取消操作',
      confirmButtonColor: event.colour,
      confirmButtonText: event.confirmText,
      closeOnConfirm: false,
      showLoaderOnConfirm: true
    }, function (isConfirm) {
      if (!isConfirm) {
        cancelEvent();
        return;
      }
      postJson(event.url, body, {
        success: function () {
          clearAfterEvent(event.clearReason);
          successDialog(event.doneText + details);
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
    deskMode = readDeskMode();
    showDeskMode();
    $(document).bind('keydown', answerDialogKey);
    $.each(kDeskModes, function (name, look) {
      $(look.button).live('click', function () {
        switchDeskMode(name);
      });
    });
    // Digits while the return button has focus are a returner scanned over the one filled in.
    $('#btn_return').live('keydown', function (event) {
      if (isDigitKey(event) && mode === 'return') {
        var $field = $('#borrowerid');
        focusField($field, true);
        noteNumberKey.call($field[0], event);
      }
    });
    $('.sweet-alert button').live('click', dialogButtonPressed);
    $('#bookid, #borrowerid').live('keydown', noteNumberKey);

    $('#bookid').live('input propertychange', function () {
      var digits = filterDigits(this);
      if (digits === null) {
        return;
      }
      if (digits.length === kCidLength) {
        bookScan = { cid: digits, at: now() };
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
      if (digits.length === kCidLength && isDoubleRead(digits)) {
        dropDoubleRead();
      } else if (digits.length === kCidLength) {
        lookUpBorrower(digits);
      } else {
        $('#borrowername').val('');
        showUnknownBorrower(false);
      }
    });

    $('#borrowerid').live('click', function () {
      var at = now();
      if (at - touchtime < kDoubleClickMs) {
        $(this).val(strBorrowerId);
        $('#borrowername').val(strBorrowerName);
      } else {
        touchtime = at;
      }
    });

    $('.listitem_reason').live('click', function () {
      takeReason($(this));
      return false;
    });
    $('.listitem_reason').live('keydown', reasonEntryKey);
    $('#div_button_dropdown .dropdown-toggle').live('keydown', reasonMenuKey);
    // The framework opens and closes the menu on clicks; the toggle tells whether it is open.
    $('#div_button_dropdown .dropdown-toggle').live('click', function () {
      setTimeout(syncReasonMenu, 0);
    });
    $(document).bind('click', function () {
      setTimeout(syncReasonMenu, 0);
    });

    $('#btn_borrow').live('click', function () {
      confirmAndSend({
        question: '你确认要提交这条借出记录吗?',
        colour: '#3bd',
        confirmText: '确认借出',
        url: urlOperateBorrow,
        doneText: '成功添加一条借出记录',
        personLabel: '借出人',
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
        personLabel: '归还人',
        clearReason: false
      });
    });

    $('#btn_login').live('click', function () {
      postJson(urlLogin, $('#form_login').serialize(), {
        success: function () {
          sessionValid = true;
          hidelogin();
          focusField();
          lookUpStranded();
        },
        error: function (reply) {
          errorDialog(reply.alert);
        },
        failure: networkFailure
      });
    });

    $('#form_login input[name=password]').live('input propertychange', function () {
      passwordTyped = true;
    });

    $('#form_login input[name=password]').live('keydown', function (event) {
      if (event.keyCode === kKeyEnter && !dialogOpen()) {
        endScan();
        if (passwordTyped) {
          $('#btn_login').click();
        }
        return false;
      }
    });

    setInterval(keepsession, kKeepAliveIntervalMs);
  });
})(jQuery);
