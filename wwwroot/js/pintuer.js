/*
 * pintuer.js: behaviours of recordbook's UI layer, for jQuery 1.7.2.
 * - form validation of fields with a data-validate attribute;
 * - drop-down menus: a ".dropdown-toggle" opens the ".drop-menu" of its ".button-group";
 * - the navigation menu that a button's data-target names folds open and shut on narrow screens.
 * Handlers are delegated from the document (live), so elements added later behave the same.
 */
(function ($) {
  'use strict';

  // A rule passes or fails a value. A rule is written "name:message".
  var rules = {
    required: function (value) {
      return $.trim(value) !== '';
    }
  };

  // The messages of the rules written in `attr` that `value` fails. Rules are separated by commas;
  // a comma followed by text without "name:" belongs to the message before it.
  function failures(attr, value) {
    var messages = [];
    $.each(attr.split(/,(?=\s*[A-Za-z]+:)/), function (i, rule) {
      var colon = rule.indexOf(':');
      var name = $.trim(colon < 0 ? rule : rule.substring(0, colon));
      if (rules.hasOwnProperty(name) && !rules[name](value)) {
        messages.push(colon < 0 ? '' : rule.substring(colon + 1));
      }
    });
    return messages;
  }

  // Where a field's outcome shows: the nearest ".field", else the field's parent.
  function container(field) {
    var box = $(field).closest('.field');
    return box.length ? box : $(field).parent();
  }

  // Checks one field and shows the outcome in its container: class "check-error" with a
  // message list ".input-help", or class "check-success". Returns true when the field passes.
  function check(field) {
    var $field = $(field);
    var box = container(field);
    var messages = failures($field.attr('data-validate'), $field.val());
    var ok = messages.length === 0;
    box.children('.input-help').remove();
    box.toggleClass('check-error', !ok).toggleClass('check-success', ok);
    if (!ok) {
      var list = $('<ul></ul>');
      $.each(messages, function (i, message) {
        $('<li></li>').text(message).appendTo(list);
      });
      $('<div class="input-help"></div>').append(list).appendTo(box);
    }
    return ok;
  }

  $('[data-validate]').live('blur', function () {
    check(this);
  });

  // A field in error is checked again as it is typed into, so its message goes away before
  // the submit button is pressed: removed on blur, it would move the button from under the
  // pointer between press and release, and the click would be lost.
  $('[data-validate]').live('input propertychange', function () {
    if (container(this).hasClass('check-error')) {
      check(this);
    }
  });

  // Every field is checked, so that all messages show at once; one failure stops the submit.
  $('form').live('submit', function () {
    var ok = true;
    $(this).find('[data-validate]').each(function () {
      ok = check(this) && ok;
    });
    return ok;
  });

  $('.dropdown-toggle').live('click', function () {
    var group = $(this).closest('.button-group');
    var wasOpen = group.hasClass('open');
    $('.button-group.open').removeClass('open');
    if (!wasOpen) {
      group.addClass('open');
    }
    // Keeps the document handler below from closing the menu just opened.
    return false;
  });

  $(document).bind('click', function () {
    $('.button-group.open').removeClass('open');
  });

  // find() rather than $(): the attribute is read as a selector, never as markup.
  $('.button[data-target]').live('click', function () {
    $(document).find($(this).attr('data-target')).toggleClass('open');
  });
})(jQuery);
